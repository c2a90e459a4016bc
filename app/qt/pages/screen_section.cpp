#include "app/qt/pages/screen_section.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <array>

#include "app/qt/pages/page_text.h"
#include "app/qt/texts/pointer_texts.h"
#include "app/qt/texts/proximity_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "engine/presence/automatic_screen_action.h"

namespace quandrel {

namespace {

constexpr std::string_view kScreenComment = "Remote screen";
constexpr TextKey kScreenTitle = "Remote screen";
constexpr TextKey kScreenModeTitle = "Show screen during handoff";
constexpr TextKey kScreenModeHelp =
    "On shows the remote screen during control. Automatic mode shows it when the remote lid is closed; on a computer "
    "without a lid, when the system reports no connected displays. It also reacts during control. The remote "
    "computer must stay awake and provide a capturable desktop. Virtual displays and display adapters may count as "
    "connected. This does not prevent lid sleep. Your desktop shortcut still opens the screen in any mode.";
constexpr std::array<ScreenHandoffMode, 5> kScreenModes{ScreenHandoffMode::off, ScreenHandoffMode::on,
                                                        ScreenHandoffMode::whenAway, ScreenHandoffMode::whenLidClosed,
                                                        ScreenHandoffMode::whenAwayOrLidClosed};
constexpr std::array<TextKey, 5> kScreenModeLabels{"Off", "On", "When away (Bluetooth)", "When lid closed",
                                                   "When away or lid closed"};
constexpr TextKey kScreenNoDisplayMode = "When display disconnected";
constexpr TextKey kScreenAwayOrNoDisplayMode = "When away or display disconnected";
constexpr TextKey kScreenEnvironmentUnavailable =
    "Screen state unavailable. Update and connect both computers, or select On.";
constexpr TextKey kScreenApproval =
    "The computer being shared has no working power helper for closed-lid protection: its This Computer box says "
    "what it lacks. Until then, it may sleep and stop sharing when its lid closes.";
constexpr TextKey kScreenProximityHelp =
    "Bluetooth measures signal strength, not rooms or meters. Higher RSSI (closer to zero) means a stronger signal. "
    "Each completed scan applies the thresholds to median RSSI. Between the thresholds, the previous state is kept. "
    "Short scans run every 5 seconds for two minutes after setup, calibration, unplugging power, disconnecting a "
    "display or a network change on either computer; otherwise every 30 seconds. Keep the computers together when "
    "calibrating. Unknown never means away. Bluetooth is optional and uses some battery on both computers.";
constexpr TextKey kScreenQualityTitle = "Screen quality";
constexpr std::array<RemoteViewQuality, 3> kScreenQualities{RemoteViewQuality::dataSaver, RemoteViewQuality::balanced,
                                                            RemoteViewQuality::best};
// Shown as written in every language.
constexpr std::array<TextKey, 3> kScreenQualityLabels{"Data Saver", "Balanced", "Best Quality"};
constexpr std::array<TextKey, 3> kScreenQualityHelp{"For slower Wi-Fi", "Sharp and responsive",
                                                    "Maximum detail on fast networks"};
constexpr TextKey kScreenSizeTitle = "Screen size";
constexpr TextKey kScreenSizeHelp =
    "Fit screen fills the available space proportionally. Original size centers the screen at its logical size and "
    "only shrinks it when needed. The remote computer's resolution stays unchanged.";
constexpr std::array<RemoteScreenScaling, 2> kScreenSizes{RemoteScreenScaling::fit, RemoteScreenScaling::original};
constexpr std::array<TextKey, 2> kScreenSizeLabels{"Fit screen", "Original size, centered"};
constexpr TextKey kScreenLowLatencyTitle = "Low Latency Mode";
constexpr TextKey kScreenLowLatencyHelp =
    "Prepare video resources without capturing unused screens. Balanced and Best request 120 fps; actual frame rate "
    "depends on the source computer.";

QString screenText(TextKey english) { return pageText(english, kScreenComment); }

template <typename Value, std::size_t N>
int indexOf(const std::array<Value, N>& values, Value value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (values[i] == value) return static_cast<int>(i);
  }
  return 0;
}

void selectQuietly(QComboBox& picker, int index) {
  const QSignalBlocker quiet(&picker);
  picker.setCurrentIndex(index);
}

}  // namespace

ScreenSection::ScreenSection(Actions actions, QWidget* parent)
    : SettingSection(12, parent),
      actions_(actions),
      modeTitle_(new QLabel),
      modeHelp_(new ContextHelp),
      mode_(new QComboBox),
      environment_(captionLabel()),
      approval_(captionLabel()),
      proximityBlock_(new QWidget),
      proximityStatus_(captionLabel()),
      proximityHelp_(new ContextHelp),
      proximity_(new ProximityDiagnosticsView),
      shortcut_(new DesktopShortcutRow),
      qualityTitle_(new QLabel),
      qualityHelp_(new ContextHelp),
      quality_(new QComboBox),
      sizeTitle_(new QLabel),
      sizeHelp_(new ContextHelp),
      size_(new QComboBox),
      lowLatency_(new SettingToggle) {
  for (std::size_t i = 0; i < kScreenModes.size(); ++i) mode_->addItem({});
  for (std::size_t i = 0; i < kScreenQualities.size(); ++i) quality_->addItem({});
  for (std::size_t i = 0; i < kScreenSizes.size(); ++i) size_->addItem({});
  content().addWidget(pickerRow(modeTitle_, modeHelp_, mode_, 225));
  content().addWidget(environment_);
  content().addWidget(approval_);
  auto* block = new QVBoxLayout(proximityBlock_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(6);
  auto* statusLine = new QHBoxLayout;
  statusLine->addWidget(proximityStatus_, 1);
  statusLine->addWidget(proximityHelp_);
  block->addLayout(statusLine);
  block->addWidget(proximity_);
  content().addWidget(proximityBlock_);
  content().addWidget(shortcut_);
  content().addWidget(pickerRow(qualityTitle_, qualityHelp_, quality_, 160));
  content().addWidget(pickerRow(sizeTitle_, sizeHelp_, size_, 210));
  content().addWidget(lowLatency_);

  // A choice goes to the model; the picker shows the model's value again
  // at the next render.
  connect(mode_, &QComboBox::activated, this, [this](int index) {
    if (peer_ && index >= 0)
      actions_.screen.setScreenHandoffMode(peer_->id(), kScreenModes[static_cast<std::size_t>(index)]);
  });
  connect(quality_, &QComboBox::activated, this, [this](int index) {
    if (peer_ && index >= 0)
      actions_.screen.setScreenQuality(peer_->id(), kScreenQualities[static_cast<std::size_t>(index)]);
  });
  connect(size_, &QComboBox::activated, this, [this](int index) {
    if (peer_ && index >= 0)
      actions_.screen.setScreenScaling(peer_->id(), kScreenSizes[static_cast<std::size_t>(index)]);
  });
  connect(lowLatency_, &SettingToggle::toggled, this, [this](bool on) {
    if (peer_) actions_.screen.setLowLatencyMode(peer_->id(), on);
  });
  connect(proximity_, &ProximityDiagnosticsView::calibrateRequested, this, [this] {
    if (peer_) actions_.proximity.calibrateProximity(peer_->id());
  });
  connect(proximity_, &ProximityDiagnosticsView::scanRequested, this, [this] {
    if (peer_) actions_.proximity.scanProximity(peer_->id());
  });
  connect(shortcut_, &DesktopShortcutRow::recording, this,
          [this](bool active) { actions_.pointer.suspendDesktopShortcuts(active); });
  connect(shortcut_, &DesktopShortcutRow::save, this, [this](const std::optional<DesktopShortcut>& shortcut) {
    if (peer_) actions_.pointer.setDesktopShortcut(peer_->id(), shortcut);
  });
  renderTexts();
}

QWidget* ScreenSection::pickerRow(QLabel* title, ContextHelp* help, QComboBox* picker, int width) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(title);
  line->addWidget(help);
  line->addStretch(1);
  picker->setFixedWidth(width);
  line->addWidget(picker);
  return row;
}

void ScreenSection::render(const InspectedPeer& peer, const ScreenSectionInput& input) {
  peer_ = peer;
  setEnabled(!peer.accessBlocksControlOrScreen());
  peerEnvironment_ = input.peerEnvironment;
  selectQuietly(*mode_, indexOf(kScreenModes, peer.mode));
  environment_->setVisible(isAutomatic(peer.mode));
  approval_->setVisible(peerEnvironment_ && peerEnvironment_->closedLidProtectionStatus == "approval");

  const bool watched = usesProximity(peer.mode) && input.proximity;
  proximityBlock_->setVisible(watched);
  proximityText_.reset();
  if (watched) {
    proximityText_ = input.proximity->status;
    proximity_->render(input.proximity->diagnostics);
  }

  QString error;
  if (input.shortcutError) {
    error = catalogueText(english(*input.shortcutError));
  } else if (input.shortcutStatus) {
    error = catalogueText(english(*input.shortcutStatus));
  }
  shortcut_->render(peer.preferences.desktopShortcut, error);
  selectQuietly(*quality_,
                indexOf(kScreenQualities, peer.preferences.screenQuality.value_or(RemoteViewQuality::balanced)));
  selectQuietly(*size_, indexOf(kScreenSizes, peer.preferences.screenScaling.value_or(RemoteScreenScaling::fit)));
  lowLatency_->render(peer.preferences.lowLatencyMode.value_or(true), peer.mode != ScreenHandoffMode::off);
  renderTexts();
}

void ScreenSection::retranslate() {
  renderTexts();
  shortcut_->retranslate();
  proximity_->retranslate();
}

void ScreenSection::renderTexts() {
  if (peer_) header().render(SettingSymbol::display, screenText(kScreenTitle), peer_->localName, peer_->name);
  modeTitle_->setText(screenText(kScreenModeTitle));
  modeHelp_->setHelp(screenText(kScreenModeHelp));
  mode_->setAccessibleName(screenText(kScreenModeTitle));
  const bool noLid = peerEnvironment_ && peerEnvironment_->lid == ScreenEnvironment::Lid::notPresent;
  for (std::size_t i = 0; i < kScreenModes.size(); ++i) {
    TextKey label = kScreenModeLabels[i];
    if (noLid && kScreenModes[i] == ScreenHandoffMode::whenLidClosed) label = kScreenNoDisplayMode;
    if (noLid && kScreenModes[i] == ScreenHandoffMode::whenAwayOrLidClosed) label = kScreenAwayOrNoDisplayMode;
    mode_->setItemText(static_cast<int>(i), screenText(label));
  }
  environment_->setText(peerEnvironment_ ? keyedText(peerEnvironment_->status())
                                         : screenText(kScreenEnvironmentUnavailable));
  approval_->setText(screenText(kScreenApproval));
  if (proximityText_) proximityStatus_->setText(catalogueText(english(*proximityText_)));
  proximityHelp_->setHelp(screenText(kScreenProximityHelp));
  qualityTitle_->setText(screenText(kScreenQualityTitle));
  quality_->setAccessibleName(screenText(kScreenQualityTitle));
  for (std::size_t i = 0; i < kScreenQualities.size(); ++i)
    quality_->setItemText(static_cast<int>(i), screenText(kScreenQualityLabels[i]));
  const auto stored = peer_ ? peer_->preferences.screenQuality.value_or(RemoteViewQuality::balanced)
                            : RemoteViewQuality::balanced;
  qualityHelp_->setHelp(screenText(kScreenQualityHelp[static_cast<std::size_t>(indexOf(kScreenQualities, stored))]));
  sizeTitle_->setText(screenText(kScreenSizeTitle));
  sizeHelp_->setHelp(screenText(kScreenSizeHelp));
  size_->setAccessibleName(screenText(kScreenSizeTitle));
  for (std::size_t i = 0; i < kScreenSizes.size(); ++i)
    size_->setItemText(static_cast<int>(i), screenText(kScreenSizeLabels[i]));
  lowLatency_->setTexts(screenText(kScreenLowLatencyTitle), screenText(kScreenLowLatencyHelp));
}

}  // namespace quandrel
