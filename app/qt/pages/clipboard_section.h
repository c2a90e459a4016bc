#pragma once

#include <QLabel>
#include <QPushButton>
#include <array>

#include "app/qt/pages/inspected_peer.h"
#include "app/qt/pages/setting_controls.h"
#include "app/qt/pages/setting_toggle.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/status/files_status.h"

namespace quandrel {

// What the clipboard section shows beside the computer's settings: whether
// its clipboard and file lanes are up, and the files' status line.
struct ClipboardSectionInput {
  bool clipboardConnected = false;
  bool filesConnected = false;
  FilesStatusLine fileStatus{FilesStatus::stopped};
};

// The inspector's "Clipboard & files": sending and receiving the clipboard
// and files with the computer, share on paste (shown on and unusable while
// the clipboard is sent continuously), a notice under each direction the
// other computer refuses (a refused sending direction is unusable, a
// refused receiving one dimmed), "Share Current Clipboard" and "Copy
// Files…" (usable only while their lane is up, sending is on and the
// computer takes it) and the file lane's status. GUI thread only.
class ClipboardSection : public SettingSection {
  Q_OBJECT

public:
  // The four directions, in the order shown.
  enum Direction { sendClipboard, receiveClipboard, sendFiles, receiveFiles, directionCount };

  // The clipboard's and the files' actions.
  struct Actions {
    ClipboardActions& clipboard;
    FilesActions& files;
  };

  ClipboardSection(Actions actions, QWidget* parent = nullptr);
  void render(const InspectedPeer& peer, const ClipboardSectionInput& input);
  void retranslate();

  SettingToggle& toggle(Direction direction) { return *toggles_[direction]; }
  QLabel& notice(Direction direction) { return *notices_[direction]; }
  SettingToggle& pasteToggle() { return *paste_; }
  QPushButton& shareCurrentButton() { return *shareCurrent_; }
  QPushButton& copyFilesButton() { return *copyFiles_; }
  QLabel& fileStatus() { return *fileStatus_; }

private:
  void renderTexts();

  Actions actions_;
  std::optional<InspectedPeer> peer_;
  std::array<SettingToggle*, directionCount> toggles_{};
  std::array<QLabel*, directionCount> notices_{};
  SettingToggle* paste_;
  QPushButton* shareCurrent_;
  QPushButton* copyFiles_;
  QLabel* fileStatus_;
};

}  // namespace quandrel
