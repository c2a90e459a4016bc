#include "app/qt/pages/device_panel.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include "app/qt/pages/page_text.h"
#include "app/qt/texts/proximity_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/texts/workspace_texts.h"
#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kDevicePanelComment = "Device panel";
constexpr std::string_view kPanelConnected = "Connected";
constexpr std::string_view kPanelNotConnected = "Not connected";
constexpr std::string_view kPanelSendKeyboard = "Send Keyboard";
constexpr std::string_view kPanelSendKeyboardHelp =
    "Type on the other computer with this keyboard for up to 30 seconds. Press Ctrl+Alt+Super+Escape to stop.";
constexpr std::string_view kPanelKeepAwake = "Keep Awake";
constexpr std::string_view kPanelKeepAwakeHelp =
    "Keep the selected computer and its display awake while Quandrel is active there, even if this computer "
    "disconnects. Either computer can change this setting. Update both computers for offline persistence and "
    "synchronization. Does not override manual sleep, lid closure or screen lock.";

QString panelText(std::string_view english) { return pageText(english, kDevicePanelComment); }

}  // namespace

DevicePanel::DevicePanel(WorkspaceActions& actions, QWidget* parent)
    : QGroupBox(parent),
      actions_(actions),
      name_(new PeerTextLabel),
      connection_(new QLabel),
      issue_(plainTextLabel()),
      sendKeyboard_(new QPushButton),
      keepAwake_(new QCheckBox),
      proximityBlock_(new QWidget),
      proximityStatus_(plainTextLabel()),
      proximity_(new ProximityDiagnosticsView),
      sharedApps_(new SharedAppsView) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(12);
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  column->addWidget(name_);
  column->addWidget(connection_);
  issue_->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(issue_);

  auto* controls = new QHBoxLayout;
  controls->addWidget(sendKeyboard_);
  controls->addWidget(keepAwake_);
  controls->addStretch(1);
  column->addLayout(controls);
  connect(sendKeyboard_, &QPushButton::clicked, this, [this] {
    if (peer_) actions_.sendKeyboard(*peer_);
  });
  // Toggled, not clicked: assistive technology switches a check box without
  // a click. Renders change it with signals blocked.
  // The switch shows the rendered value again at once: the new one comes
  // with the model's next render, if it took it.
  connect(keepAwake_, &QCheckBox::toggled, this, [this](bool on) {
    const bool rendered = !on;
    if (peer_) actions_.setRemoteKeepAwake(*peer_, on);
    if (keepAwake_->isChecked() == on) {
      const QSignalBlocker quiet(keepAwake_);
      keepAwake_->setChecked(rendered);
    }
  });

  auto* block = new QVBoxLayout(proximityBlock_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(6);
  proximityStatus_->setForegroundRole(QPalette::PlaceholderText);
  block->addWidget(proximityStatus_);
  block->addWidget(proximity_);
  column->addWidget(proximityBlock_);
  connect(proximity_, &ProximityDiagnosticsView::calibrateRequested, this, [this] {
    if (peer_) actions_.calibrateProximity(*peer_);
  });
  connect(proximity_, &ProximityDiagnosticsView::scanRequested, this, [this] {
    if (peer_) actions_.scanProximity(*peer_);
  });

  sharedApps_->hide();
  column->addWidget(sharedApps_);
  connect(sharedApps_, &SharedAppsView::refreshRequested, this, [this] {
    if (peer_) actions_.browseApps(*peer_);
  });
  retranslate();
}

void DevicePanel::render(const TrustedPeer& peer, const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  const Uuid& id = peer.id();
  peer_ = id;
  connected_ = state.workspace.connected.contains(id);
  const std::string name = input.nameOf(peer);
  setAccessibleName(peerLineText(name));
  name_->setPeerText(name);
  connection_->setText(panelText(connected_ ? kPanelConnected : kPanelNotConnected));
  issue_->setVisible(!connected_ && state.workspace.connectionIssues.contains(id));
  issue_->setText(connectionIssueText());
  sendKeyboard_->setVisible(connected_);
  const auto awake = input.keepAwake.find(id);
  keepAwake_->setVisible(connected_ && awake != input.keepAwake.end());
  {
    const QSignalBlocker quiet(keepAwake_);
    const auto value = awake == input.keepAwake.end() ? WorkspaceViewInput::KeepAwakeSwitch{false, false}
                                                      : awake->second;
    keepAwake_->setChecked(value.on);
    keepAwake_->setEnabled(value.enabled);
  }
  const auto proximity = input.proximity.find(id);
  proximityBlock_->setVisible(proximity != input.proximity.end());
  if (proximity != input.proximity.end()) {
    proximityStatus_->setText(catalogueText(english(proximity->second.status)));
    proximity_->render(proximity->second.diagnostics);
  }
  const auto apps = input.sharedApps.find(id);
  sharedApps_->setVisible(apps != input.sharedApps.end());
  if (apps != input.sharedApps.end()) sharedApps_->render(apps->second);
}

void DevicePanel::retranslate() {
  sendKeyboard_->setText(panelText(kPanelSendKeyboard));
  sendKeyboard_->setToolTip(panelText(kPanelSendKeyboardHelp));
  keepAwake_->setText(panelText(kPanelKeepAwake));
  keepAwake_->setToolTip(panelText(kPanelKeepAwakeHelp));
  connection_->setText(panelText(connected_ ? kPanelConnected : kPanelNotConnected));
  proximity_->retranslate();
  sharedApps_->retranslate();
}

}  // namespace quandrel
