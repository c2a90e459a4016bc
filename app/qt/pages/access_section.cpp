#include "app/qt/pages/access_section.h"

#include "app/qt/pages/page_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kAccessComment = "Incoming access";
constexpr TextKey kAccessTitle = "Incoming access";
constexpr TextKey kAccessAllowControl = "Allow %@ to control %@";
constexpr TextKey kAccessAllowControlHelp =
    "The selected computer may control this computer. Turning this off does not stop you controlling the selected "
    "computer, and does not change clipboard sharing.";
constexpr TextKey kAccessBlocked =
    "Incoming control is blocked for all computers. Change this in Settings or This Computer.";
constexpr TextKey kAccessAllowScreen = "Allow %@ to view the screen and apps on %@";
constexpr TextKey kAccessAllowScreenHelp =
    "Allow the selected computer to request this computer\u2019s screen and running apps. Nothing is captured until "
    "requested. Shared apps also require control permission.";

QString accessText(TextKey english, const std::vector<std::string>& values = {}) {
  return pageText(english, kAccessComment, values);
}

}  // namespace

AccessSection::AccessSection(Actions actions, QWidget* parent)
    : SettingSection(12, parent),
      actions_(actions),
      control_(new SettingToggle),
      blocked_(captionLabel()),
      screen_(new SettingToggle) {
  content().addWidget(control_);
  content().addWidget(blocked_);
  content().addWidget(screen_);
  connect(control_, &SettingToggle::toggled, this, [this](bool on) {
    if (peer_) actions_.settings.allowControl(peer_->id(), on);
  });
  connect(screen_, &SettingToggle::toggled, this, [this](bool on) {
    if (peer_) actions_.screen.allowScreen(peer_->id(), on);
  });
}

void AccessSection::render(const InspectedPeer& peer, bool blockIncomingControl) {
  peer_ = peer;
  control_->render(peer.preferences.receiveInput, !blockIncomingControl);
  blocked_->setVisible(blockIncomingControl);
  screen_->render(peer.preferences.shareScreen);
  retranslate();
}

void AccessSection::retranslate() {
  if (!peer_) return;
  const std::vector<std::string> names{peerLineText(peer_->name).toStdString(),
                                       peerLineText(peer_->localName).toStdString()};
  header().render(SettingSymbol::lockShield, accessText(kAccessTitle), peer_->name, peer_->localName);
  control_->setTexts(accessText(kAccessAllowControl, names), accessText(kAccessAllowControlHelp));
  blocked_->setText(accessText(kAccessBlocked));
  screen_->setTexts(accessText(kAccessAllowScreen, names), accessText(kAccessAllowScreenHelp));
}

}  // namespace quandrel
