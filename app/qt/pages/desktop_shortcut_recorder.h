#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/wire/records/desktop_shortcut.h"

class QKeyEvent;

namespace quandrel {

// The chord a key press makes: the virtual key code of its X key code (the
// key table's translation, by position), the held modifiers as chord flags
// (Ctrl, Super, Alt, Shift; Caps Lock and the like dropped) and the key's
// label. None for a key without a virtual key code. Not judged: see
// DesktopShortcut::isValid.
std::optional<DesktopShortcut> recordedChord(std::uint32_t xKeycode, Qt::KeyboardModifiers modifiers, int qtKey);
// The label of a key: the names of the keys that print nothing (Enter, Tab,
// the arrows, F1...), else the key's character upper-cased; empty for a key
// that has neither.
std::string desktopShortcutLabel(std::uint16_t virtualKey, int qtKey);

// The sheet that records one desktop shortcut from the keyboard. While it
// is shown it takes every key event of the program: a press of a key with
// Ctrl, Alt or Super held makes a chord, shown while the key is held and
// taken when it is released; Escape (with any modifiers), "Cancel", the
// program losing the focus or the sheet closing otherwise end it without
// one. Presses of modifier keys alone and automatic repeats count for
// nothing; a press that makes no valid chord shows "Choose another
// combination." and recording goes on. `finished` runs exactly once.
// GUI thread only.
class DesktopShortcutRecorder : public QDialog {
  Q_OBJECT

public:
  using Finished = std::function<void(std::optional<DesktopShortcut> chord)>;

  DesktopShortcutRecorder(Finished finished, QWidget* parent = nullptr);
  ~DesktopShortcutRecorder() override;

  // Ends recording once: later calls do nothing.
  void complete(std::optional<DesktopShortcut> chord);
  bool finishedRecording() const { return finished_; }
  const std::optional<DesktopShortcut>& pending() const { return pending_; }
  bool invalid() const { return invalid_; }
  QLabel& pendingLine() { return *pendingLine_; }
  QLabel& invalidLine() { return *invalidLine_; }
  QPushButton& cancelButton() { return *cancel_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override { complete(std::nullopt); }
  void closeEvent(QCloseEvent* event) override;

private:
  // The key event: consumed (true) unless recording has ended.
  bool handle(const QKeyEvent& event, bool press);
  void refresh();

  Finished onFinished_;
  std::optional<DesktopShortcut> pending_;
  bool invalid_ = false;
  bool finished_ = false;
  bool monitoring_ = false;
  QLabel* pendingLine_;
  QLabel* invalidLine_;
  QPushButton* cancel_;
};

}  // namespace quandrel
