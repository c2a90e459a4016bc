#include "app/qt/pages/clipboard_section.h"

#include <QHBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/texts/files_texts.h"
#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

namespace {

constexpr std::string_view kClipboardComment = "Clipboard settings";
constexpr std::string_view kClipboardNoticeComment = "Remote transfer permission";
constexpr TextKey kClipboardSectionTitle = "Clipboard & files";

struct DirectionTexts {
  TextKey title;
  TextKey help;
  // Shown while the other computer refuses the direction.
  TextKey notice;
};

constexpr std::array<DirectionTexts, ClipboardSection::directionCount> kClipboardDirections{{
    {"Send clipboard", "Share newly copied text, rich text and images from this computer to the selected computer.",
     "Clipboard receiving is off on %@. Enable it there to send."},
    {"Receive clipboard",
     "Receive newly copied text, rich text and images from the selected computer. Disable Send for a receive-only "
     "connection.",
     "Clipboard sending is off on %@. Your receiving permission is kept."},
    {"Send files & folders",
     "Copy here, then press Ctrl+V in a file manager folder on the other computer. Transfer starts only on Paste; "
     "originals stay unchanged.",
     "File receiving is off or unavailable on %@. Enable it there to send."},
    {"Receive files & folders",
     "Paste with Ctrl+V in the file manager, or right-click a destination folder and choose Paste from Quandrel. "
     "Update both computers.",
     "File sending is off or unavailable on %@. Your receiving permission is kept."},
}};
constexpr TextKey kClipboardPasteTitle = "Share on paste";
constexpr TextKey kClipboardPasteHelp =
    "Send the current clipboard when you press Ctrl+V while controlling this computer, without sharing every copy. "
    "Always active when Send clipboard is on.";
constexpr TextKey kClipboardShareCurrent = "Share Current Clipboard";
constexpr TextKey kClipboardCopyFiles = "Copy Files\u2026";
constexpr TextKey kClipboardFileStatusName = "Workspace file transfer status";

QString clipboardText(TextKey english) { return pageText(english, kClipboardComment); }

// What the other computer allows, for each direction: for this computer's
// sending, whether it receives, and the other way round.
std::optional<bool> allowedBy(const WorkspaceAccess& access, ClipboardSection::Direction direction) {
  switch (direction) {
    case ClipboardSection::sendClipboard:
      return access.receivesClipboard;
    case ClipboardSection::receiveClipboard:
      return access.sendsClipboard;
    case ClipboardSection::sendFiles:
      return access.receivesFiles;
    default:
      return access.sendsFiles;
  }
}

}  // namespace

ClipboardSection::ClipboardSection(Actions actions, QWidget* parent)
    : SettingSection(12, parent),
      actions_(actions),
      paste_(new SettingToggle),
      shareCurrent_(new QPushButton),
      copyFiles_(new QPushButton),
      fileStatus_(plainTextLabel()) {
  for (int direction = 0; direction < directionCount; ++direction) {
    toggles_[direction] = new SettingToggle;
    notices_[direction] = captionLabel();
    content().addWidget(toggles_[direction]);
    content().addWidget(notices_[direction]);
    if (direction == sendClipboard) content().addWidget(paste_);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(shareCurrent_);
  buttons->addWidget(copyFiles_);
  buttons->addStretch(1);
  content().addLayout(buttons);
  QFont small = fileStatus_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  fileStatus_->setFont(small);
  fileStatus_->setForegroundRole(QPalette::PlaceholderText);
  content().addWidget(fileStatus_);

  const auto forPeer = [this](auto& actions, auto action) {
    return [this, &actions, action](bool on) {
      if (peer_) (actions.*action)(peer_->id(), on);
    };
  };
  connect(toggles_[sendClipboard], &SettingToggle::toggled, this,
          forPeer(actions_.clipboard, &ClipboardActions::shareClipboard));
  connect(toggles_[receiveClipboard], &SettingToggle::toggled, this,
          forPeer(actions_.clipboard, &ClipboardActions::acceptClipboard));
  connect(toggles_[sendFiles], &SettingToggle::toggled, this, forPeer(actions_.files, &FilesActions::shareFiles));
  connect(toggles_[receiveFiles], &SettingToggle::toggled, this, forPeer(actions_.files, &FilesActions::allowFiles));
  // Share on paste takes no change while the clipboard is sent continuously.
  connect(paste_, &SettingToggle::toggled, this, [this](bool on) {
    if (peer_ && !peer_->preferences.sendClipboard) actions_.clipboard.setShareOnPaste(peer_->id(), on);
  });
  connect(shareCurrent_, &QPushButton::clicked, this, [this] {
    if (peer_) actions_.clipboard.sendCurrentClipboard(peer_->id());
  });
  connect(copyFiles_, &QPushButton::clicked, this, [this] {
    if (peer_) actions_.files.chooseFiles(peer_->id());
  });
}

void ClipboardSection::render(const InspectedPeer& peer, const ClipboardSectionInput& input) {
  peer_ = peer;
  const PeerPreferences& preferences = peer.preferences;
  const std::array<bool, directionCount> values{preferences.sendClipboard, preferences.receiveClipboard,
                                                preferences.sendsFiles(), preferences.receiveFiles};
  std::array<bool, directionCount> refused{};
  for (int direction = 0; direction < directionCount; ++direction) {
    refused[direction] = peer.access && InspectedPeer::refuses(allowedBy(*peer.access, Direction(direction)));
    const bool sending = direction == sendClipboard || direction == sendFiles;
    toggles_[direction]->render(values[direction], !(sending && refused[direction]));
    toggles_[direction]->title().setForegroundRole(!sending && refused[direction] ? QPalette::PlaceholderText
                                                                                  : QPalette::WindowText);
    notices_[direction]->setVisible(refused[direction]);
  }
  const bool sending = preferences.sendClipboard;
  paste_->render(sending || preferences.sharesOnPaste(), !sending);
  shareCurrent_->setEnabled(input.clipboardConnected && sending && !refused[sendClipboard]);
  copyFiles_->setEnabled(input.filesConnected && preferences.sendsFiles() && !refused[sendFiles]);
  fileStatus_->setText(text(input.fileStatus));
  renderTexts();
}

void ClipboardSection::retranslate() { renderTexts(); }

void ClipboardSection::renderTexts() {
  if (!peer_) return;
  header().render(SettingSymbol::clipboard, clipboardText(kClipboardSectionTitle), peer_->localName, peer_->name);
  const std::string name = peerLineText(peerNameValue(peer_->name)).toStdString();
  for (int direction = 0; direction < directionCount; ++direction) {
    const DirectionTexts& texts = kClipboardDirections[direction];
    toggles_[direction]->setTexts(clipboardText(texts.title), clipboardText(texts.help));
    notices_[direction]->setText(pageText(texts.notice, kClipboardNoticeComment, {name}));
  }
  paste_->setTexts(clipboardText(kClipboardPasteTitle), clipboardText(kClipboardPasteHelp));
  shareCurrent_->setText(clipboardText(kClipboardShareCurrent));
  copyFiles_->setText(clipboardText(kClipboardCopyFiles));
  fileStatus_->setAccessibleName(clipboardText(kClipboardFileStatusName));
}

}  // namespace quandrel
