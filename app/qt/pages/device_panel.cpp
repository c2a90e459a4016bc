#include "app/qt/pages/device_panel.h"

#include "app/qt/pages/page_text.h"
#include "app/qt/texts/arrangement_texts.h"
#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kInspectorComment = "Device inspector";
constexpr TextKey kInspectorAccessNote =
    "Options disabled by %@. On %@, select %@ and allow access. Control may also be paused or waiting for "
    "permissions.";
constexpr TextKey kInspectorSharedAppsTitle = "Shared Apps";

QString inspectorText(TextKey english, const std::vector<std::string>& values = {}) {
  return pageText(english, kInspectorComment, values);
}

}  // namespace

DevicePanel::DevicePanel(const WorkspaceActions& actions, QWidget* parent)
    : QWidget(parent),
      actions_(actions.apps),
      header_(new InspectorHeader({.settings = actions.settings, .pairing = actions.pairing})),
      access_(new AccessSection({.settings = actions.settings, .screen = actions.screen})),
      accessNote_(captionLabel()),
      pointer_(new PointerSection({.settings = actions.settings,
                                   .arrangement = actions.arrangement,
                                   .pointer = actions.pointer,
                                   .handoff = actions.handoff,
                                   .presence = actions.presence})),
      screen_(
          new ScreenSection({.screen = actions.screen, .proximity = actions.proximity, .pointer = actions.pointer})),
      clipboard_(new ClipboardSection({.clipboard = actions.clipboard, .files = actions.files})),
      appsSection_(new SettingSection(10)),
      sharedApps_(new SharedAppsView),
      connection_(new ConnectionSection(actions.pairing)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  for (QWidget* part :
       {static_cast<QWidget*>(header_), static_cast<QWidget*>(access_), static_cast<QWidget*>(accessNote_),
        static_cast<QWidget*>(pointer_), static_cast<QWidget*>(screen_), static_cast<QWidget*>(clipboard_),
        static_cast<QWidget*>(appsSection_), static_cast<QWidget*>(connection_)})
    column->addWidget(part);
  column->addStretch(1);
  sharedApps_->setFlat(true);
  appsSection_->content().addWidget(sharedApps_);
  connect(sharedApps_, &SharedAppsView::refreshRequested, this, [this] {
    if (peer_) actions_.browseApps(*peer_);
  });
  connect(header_, &InspectorHeader::forgotten, this, &DevicePanel::forgotten);
  connect(sharedApps_, &SharedAppsView::openRequested, this, [this](const std::string& bundle) {
    if (peer_) actions_.openSharedApp(*peer_, bundle);
  });
  connect(sharedApps_, &SharedAppsView::rememberRequested, this, [this](const std::string& bundle, bool remembered) {
    if (!peer_) return;
    if (remembered) return actions_.openSharedApp(*peer_, bundle);
    actions_.forgetSharedApp(*peer_, bundle);
  });
  connect(sharedApps_, &SharedAppsView::excludeChildWindowsRequested, this, [this](bool excluded) {
    if (peer_) actions_.setExcludeSharedAppChildWindows(*peer_, excluded);
  });
  retranslate();
}

void DevicePanel::render(const DevicePanelInput& input) {
  const InspectedPeer& inspected = input.peer;
  peer_ = inspected.id();
  inspected_ = inspected;
  setAccessibleName(peerLineText(inspected.name));
  header_->render(inspected, input.placement ? placementText(*input.placement) : QString());
  access_->render(inspected, input.blocksIncomingControl);
  accessNote_->setVisible(inspected.accessBlocksControlOrScreen());
  pointer_->render(inspected, input.pointer);
  screen_->render(inspected, input.screen);
  clipboard_->render(inspected, input.clipboard);
  appsSection_->setEnabled(!inspected.accessBlocksControlOrScreen());
  sharedApps_->setVisible(input.sharedApps.has_value());
  if (input.sharedApps) sharedApps_->render(*input.sharedApps);
  // The section's header names the block already.
  sharedApps_->setTitle({});
  connection_->setVisible(!inspected.connected);
  connection_->render(inspected, input.connectionIssue);
  renderTexts();
}

void DevicePanel::retranslate() {
  header_->retranslate();
  access_->retranslate();
  pointer_->retranslate();
  screen_->retranslate();
  clipboard_->retranslate();
  sharedApps_->retranslate();
  sharedApps_->setTitle({});
  connection_->retranslate();
  renderTexts();
}

void DevicePanel::renderTexts() {
  if (!inspected_) return;
  const std::string name = peerLineText(inspected_->name).toStdString();
  accessNote_->setText(
      inspectorText(kInspectorAccessNote, {name, name, peerLineText(inspected_->localName).toStdString()}));
  appsSection_->header().render(SettingSymbol::appWindows, inspectorText(kInspectorSharedAppsTitle), inspected_->name,
                                inspected_->localName);
}

}  // namespace quandrel
