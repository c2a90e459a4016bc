#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "app/qt/pages/desktop_shortcut_recorder.h"
#include "app/qt/pages/setting_toggle.h"

namespace quandrel {

// The "Desktop shortcut" row of the inspector: the computer's chord as a
// button that records a new one ("Record shortcut…" while there is none),
// "Clear" while one exists, and the problem or status text the model has
// for it below. Recording reports `recording(true)`, shows the recorder
// sheet, and when it ends reports `recording(false)` and, with a chord,
// `save(chord)`; "Clear" reports `save` with none. The row shows what it was
// given last. GUI thread only.
class DesktopShortcutRow : public QWidget {
  Q_OBJECT

public:
  explicit DesktopShortcutRow(QWidget* parent = nullptr);
  ~DesktopShortcutRow() override;
  // `error`: the already worded text under the row, empty for none.
  void render(const std::optional<DesktopShortcut>& value, const QString& error);
  void retranslate();

  QPushButton& recordButton() { return *record_; }
  QPushButton& clearButton() { return *clear_; }
  QLabel& errorLine() { return *error_; }
  // The recorder while it is shown.
  DesktopShortcutRecorder* recorder() const { return recorder_; }

signals:
  void recording(bool active);
  void save(const std::optional<DesktopShortcut>& shortcut);

private:
  void startRecording();
  void finish(const std::optional<DesktopShortcut>& chord);

  std::optional<DesktopShortcut> value_;
  QLabel* title_;
  ContextHelp* help_;
  QPushButton* record_;
  QPushButton* clear_;
  QLabel* error_;
  QPointer<DesktopShortcutRecorder> recorder_;
};

}  // namespace quandrel
