#include "app/qt/workspace_window.h"

#include <QFormLayout>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/qt/texts/clipboard_texts.h"
#include "app/qt/texts/files_texts.h"
#include "app/qt/texts/login_texts.h"
#include "app/qt/texts/pairing_texts.h"
#include "app/qt/texts/pointer_texts.h"
#include "app/qt/texts/proximity_texts.h"
#include "app/qt/texts/screen_view_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/texts/workspace_texts.h"
#include "app/qt/ui_text.h"
#include "engine/pairing/quandrel_build.h"

namespace quandrel {

namespace {

constexpr std::string_view kWorkspaceWindowComment = "Workspace window";

// The titles of the status lines, in Line order.
constexpr std::array<std::string_view, 6> kLineTitles{"Connection", "Pairing", "Pointer",
                                                      "Files",      "Clipboard", "Screen view"};


}  // namespace

WorkspaceWindow::WorkspaceWindow(AppLocalization& localization, UserDefaults& defaults, QWidget* parent)
    : QMainWindow(parent), error_(plainTextLabel()), language_(new LanguageSettings(localization, defaults)) {
  setWindowTitle(QString::fromUtf8(QuandrelBuild::appName.data(), static_cast<qsizetype>(QuandrelBuild::appName.size())));
  resize(kSize);
  setMinimumSize(kMinimumSize);

  QPalette warning = error_->palette();
  warning.setColor(QPalette::WindowText, QColor(0xB0, 0x1E, 0x1E));
  error_->setPalette(warning);
  error_->hide();

  settingsGroup_ = new QGroupBox;
  auto* settings = new QVBoxLayout(settingsGroup_);
  settings->addWidget(language_);
  settings->addWidget(buildStartAtLogin());

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  column->addWidget(error_);
  column->addWidget(buildStatus());
  column->addWidget(buildDevices());
  column->addWidget(settingsGroup_);
  column->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  setCentralWidget(scroll);
  retranslate();
}

QWidget* WorkspaceWindow::buildStatus() {
  statusGroup_ = new QGroupBox;
  auto* form = new QFormLayout(statusGroup_);
  for (std::size_t line = 0; line < lineCount; ++line) {
    lineTitles_[line] = new QLabel;
    lineValues_[line] = plainTextLabel();
    form->addRow(lineTitles_[line], lineValues_[line]);
  }
  return statusGroup_;
}

QWidget* WorkspaceWindow::buildDevices() {
  devicesGroup_ = new QGroupBox;
  devices_ = new QGridLayout(devicesGroup_);
  devices_->setColumnStretch(0, 1);
  return devicesGroup_;
}

QWidget* WorkspaceWindow::buildStartAtLogin() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  startAtLogin_ = new QCheckBox;
  startAtLoginHelp_ = new QLabel;
  startAtLoginHelp_->setWordWrap(true);
  startAtLoginStatus_ = plainTextLabel();
  // Help and status read as captions under the switch.
  startAtLoginHelp_->setForegroundRole(QPalette::PlaceholderText);
  startAtLoginStatus_->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(startAtLogin_);
  column->addWidget(startAtLoginHelp_);
  column->addWidget(startAtLoginStatus_);
  connect(startAtLogin_, &QCheckBox::clicked, this, &WorkspaceWindow::startAtLoginToggled);
  return box;
}

void WorkspaceWindow::setStartAtLoginAvailable(bool available) { startAtLogin_->setEnabled(available); }

void WorkspaceWindow::render(const WorkspaceState& state) {
  showLines(state);
  {
    const QSignalBlocker quiet(startAtLogin_);
    startAtLogin_->setChecked(state.login.enabled);
  }
  startAtLoginStatus_->setText(catalogueText(english(state.login.status)));
  error_->setVisible(state.error.has_value());
  error_->setText(state.error ? text(*state.error) : QString());

  DeviceRows rows;
  for (const auto& peer : state.workspace.peers) {
    rows.push_back({peer.id(), peer.name(), state.workspace.connected.contains(peer.id()), proximity_.contains(peer.id())});
  }
  if (rows != shownDevices_) showDevices(rows);
}

void WorkspaceWindow::renderProximity(const std::map<Uuid, PeerProximity>& proximity) {
  proximity_ = proximity;
  DeviceRows rows = shownDevices_;
  for (DeviceRow& row : rows) row.proximity = proximity_.contains(row.peer);
  if (rows != shownDevices_) showDevices(rows);
  for (const auto& [peer, block] : proximityBlocks_) fillProximityBlock(peer, block);
}

void WorkspaceWindow::fillProximityBlock(const Uuid& peer, const ProximityBlock& block) {
  const auto shown = proximity_.find(peer);
  if (shown == proximity_.end()) return;
  block.status->setText(catalogueText(english(shown->second.status)));
  block.view->render(shown->second.diagnostics);
}

void WorkspaceWindow::renderKeepAwake(const std::map<Uuid, KeepAwakeSwitch>& switches) {
  keepAwake_ = switches;
  for (const auto& [peer, toggle] : keepAwakeSwitches_) showKeepAwake(peer, *toggle);
}

QCheckBox* WorkspaceWindow::keepAwakeSwitch(const Uuid& peer) const {
  const auto toggle = keepAwakeSwitches_.find(peer);
  return toggle == keepAwakeSwitches_.end() ? nullptr : toggle->second;
}

void WorkspaceWindow::addKeepAwakeSwitch(const DeviceRow& row, int line) {
  auto* toggle = new QCheckBox(uiText("Keep Awake", kWorkspaceWindowComment));
  toggle->setToolTip(uiText("Keep the selected Mac and its display awake while Quandrel is active there, even if this "
                            "Mac disconnects. Either Mac can change this setting. Update both Macs for offline "
                            "persistence and synchronization. Does not override manual sleep, lid closure or screen "
                            "lock.",
                            kWorkspaceWindowComment));
  // Toggled, not clicked: assistive technology switches a check box without
  // a click. The model's own renders change it with signals blocked.
  connect(toggle, &QCheckBox::toggled, this, [this, peer = row.peer](bool on) { emit keepAwakeToggled(peer, on); });
  devices_->addWidget(toggle, line, 3);
  keepAwakeSwitches_[row.peer] = toggle;
  showKeepAwake(row.peer, *toggle);
}

void WorkspaceWindow::showKeepAwake(const Uuid& peer, QCheckBox& toggle) const {
  const auto shown = keepAwake_.find(peer);
  const KeepAwakeSwitch value = shown == keepAwake_.end() ? KeepAwakeSwitch{false, false} : shown->second;
  const QSignalBlocker quiet(&toggle);
  toggle.setChecked(value.on);
  toggle.setEnabled(value.enabled);
}

ProximityDiagnosticsView* WorkspaceWindow::proximityView(const Uuid& peer) const {
  const auto block = proximityBlocks_.find(peer);
  return block == proximityBlocks_.end() ? nullptr : block->second.view;
}

void WorkspaceWindow::showLines(const WorkspaceState& state) {
  lineValues_[connection]->setText(text(state.workspace.status));
  lineValues_[pairing]->setText(catalogueText(english(state.pairing.status)));
  lineValues_[pointer]->setText(text(state.pointer.status));
  lineValues_[files]->setText(text(state.files.status));
  lineValues_[clipboard]->setText(text(state.clipboard.status));
  lineValues_[view]->setText(text(state.view.status));
}

void WorkspaceWindow::showDevices(const DeviceRows& rows) {
  while (QLayoutItem* item = devices_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  proximityBlocks_.clear();
  keepAwakeSwitches_.clear();
  shownDevices_ = rows;
  if (rows.empty()) {
    auto* none = new QLabel(uiText("No paired Macs yet.", kWorkspaceWindowComment));
    devices_->addWidget(none, 0, 0);
    return;
  }
  int line = 0;
  for (const DeviceRow& row : rows) {
    auto* name = plainTextLabel();
    name->setText(modelText(row.name));
    auto* state = new QLabel(row.connected ? uiText("Connected", kWorkspaceWindowComment) : uiText("Not connected", kWorkspaceWindowComment));
    devices_->addWidget(name, line, 0);
    devices_->addWidget(state, line, 1);
    if (row.connected) {
      auto* sendKeyboard = new QPushButton(uiText("Send Keyboard", kWorkspaceWindowComment));
      sendKeyboard->setToolTip(uiText(
          "Type on the other Mac with this keyboard for up to 30 seconds. Press Control-Option-Command-Escape to stop.",
          kWorkspaceWindowComment));
      connect(sendKeyboard, &QPushButton::clicked, this,
              [this, peer = row.peer] { emit keyboardControlRequested(peer); });
      devices_->addWidget(sendKeyboard, line, 2);
      addKeepAwakeSwitch(row, line);
    }
    ++line;
    if (row.proximity) addProximityBlock(row, line++);
  }
}

// The proximity status line and the diagnostics block under a device's row,
// filled by the next renderProximity.
void WorkspaceWindow::addProximityBlock(const DeviceRow& row, int line) {
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(16, 0, 0, 8);
  column->setSpacing(6);
  QLabel* status = plainTextLabel();
  status->setForegroundRole(QPalette::PlaceholderText);
  auto* view = new ProximityDiagnosticsView;
  column->addWidget(status);
  column->addWidget(view);
  connect(view, &ProximityDiagnosticsView::calibrateRequested, this,
          [this, peer = row.peer] { emit proximityCalibrationRequested(peer); });
  connect(view, &ProximityDiagnosticsView::scanRequested, this,
          [this, peer = row.peer] { emit proximityScanRequested(peer); });
  devices_->addWidget(block, line, 0, 1, 4);
  fillProximityBlock(row.peer, proximityBlocks_[row.peer] = {status, view});
}

void WorkspaceWindow::retranslate() {
  statusGroup_->setTitle(uiText("Status", kWorkspaceWindowComment));
  for (std::size_t line = 0; line < lineCount; ++line) lineTitles_[line]->setText(uiText(kLineTitles[line], kWorkspaceWindowComment));
  devicesGroup_->setTitle(uiText("Paired Macs", kWorkspaceWindowComment));
  settingsGroup_->setTitle(uiText("Settings", kWorkspaceWindowComment));
  language_->retranslate();
  startAtLogin_->setText(uiText("Start at login", kWorkspaceWindowComment));
  startAtLoginHelp_->setText(uiText("Start Quandrel when you sign in to this Mac.", kWorkspaceWindowComment));
  showDevices(shownDevices_);
}

}  // namespace quandrel
