#include "app/qt/permission_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/qt/pages/symbol_icon.h"
#include "app/qt/texts/permissions_texts.h"
#include "app/qt/texts/proximity_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

using Step = PermissionSetupState::Step;

constexpr std::string_view kPermissionWindowComment = "Permission window";
constexpr TextKey kTitle = "Quandrel";
constexpr int kPageWidth = 560;
constexpr int kPageHeight = 700;
constexpr int kExplanationWidth = 340;

// The topics with a label and an explanation.
struct HelpTopic {
  TextKey title;
  TextKey explanation;
};

constexpr HelpTopic kAccessibilityHelp{"Accessibility",
                                       "Lets Quandrel control the pointer and keyboard and focus shared app windows on "
                                       "this computer. Only paired computers you "
                                       "allow can control it. Without this access, remote control cannot work."};
constexpr HelpTopic kScreenRecordingHelp{
    "Screen Recording",
    "Lets Quandrel capture this computer's screen or an app window to show it on a paired computer. Without "
    "it, other computers cannot view this computer. Quandrel does not capture audio."};
constexpr HelpTopic kLocalNetworkHelp{
    "Local Network",
    "Lets Quandrel find and connect to your computers on the local network for control, screen sharing and clipboard "
    "transfer. Pairing is still required. If a firewall blocks discovery, try the local address in Start Pairing."};

constexpr HelpTopic kInputMonitoringHelp{
    "Input Monitoring",
    "Lets Quandrel detect mouse movements, clicks and key presses on this computer and forward them to the computer "
    "you are controlling. It does not keep a keystroke history."};
constexpr HelpTopic kEventPostingHelp{
    "Pointer & keyboard control",
    "Checks that the system lets Quandrel apply clicks and keystrokes received from a paired computer. This is part "
    "of Accessibility, not a separate setting. If it is not ready after enabling access, restart Quandrel."};
constexpr HelpTopic kBluetoothHelp{
    "Bluetooth (optional)",
    "Used only to estimate whether paired computers are nearby for automatic screen sharing. Allow Bluetooth on both "
    "computers. Request Access asks the system if it has not asked yet; after denial, enable it in the settings on "
    "the named computer. This permission is optional and does not block Continue or normal control."};
constexpr HelpTopic kClosedLidHelp{
    "Closed-lid sharing (optional)",
    "When this computer's lid closes, the system turns its display off and screen sharing stops. Quandrel's power "
    "helper prevents this while Keep Awake is on and another computer is viewing or controlling this one on external "
    "power, then restores normal sleep. The system asks for an administrator password once. Optional: without it, "
    "keep the lid open."};
// Every topic with a label and an explanation, for the translators' table.
[[maybe_unused]] constexpr std::array<const HelpTopic*, 7> kPermissionTopics{
    &kAccessibilityHelp, &kInputMonitoringHelp, &kEventPostingHelp, &kScreenRecordingHelp,
    &kLocalNetworkHelp,  &kBluetoothHelp,       &kClosedLidHelp};
constexpr TextKey kNotSetUp = "Not set up";
constexpr TextKey kAllow = "Allow…";
constexpr TextKey kClosedLidCaption =
    "Approve Quandrel's power helper when the system asks, then enter your administrator password.";
constexpr TextKey kShowProgram = "Show Quandrel in the file manager";
constexpr TextKey kWhy = "Why is this needed?";
constexpr TextKey kChecking = "Checking\u2026";
constexpr TextKey kRestartRequired = "Restart required";
constexpr TextKey kReady = "Ready";
constexpr TextKey kNeeded = "Needed";
constexpr TextKey kRequestAccess = "Request Access";
constexpr TextKey kOpenSettings = "Open Settings";

const HelpTopic& topic(Step step) { return step == Step::screenRecording ? kScreenRecordingHelp : kAccessibilityHelp; }

QString text(TextKey english) { return uiText(english, kPermissionWindowComment); }

QLabel* secondaryLabel() {
  auto* label = new QLabel;
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: palette(mid);"));
  return label;
}

// A "Why is this needed?" face: caption type, accent colour, on a capsule.
QPushButton* helpButton() {
  auto* button = new QPushButton;
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral(
      "QPushButton { color: palette(highlight); padding: 4px 8px; border-radius: 10px;"
      " background: rgba(48, 120, 220, 20); font-size: small; }"));
  return button;
}

// The explanation of `help` in a small window attached below `anchor`; it
// goes away when the person clicks elsewhere.
void showExplanation(QWidget* anchor, const HelpTopic& help) {
  auto* popup = new QFrame(anchor, Qt::Popup);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::StyledPanel);
  popup->setFixedWidth(kExplanationWidth);
  auto* column = new QVBoxLayout(popup);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);
  auto* title = new QLabel(text(help.title));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* body = new QLabel(text(help.explanation));
  body->setWordWrap(true);
  column->addWidget(title);
  column->addWidget(body);
  popup->adjustSize();
  popup->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  popup->show();
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

void setStatus(QLabel& label, TextKey english, const char* colour) {
  label.setText(text(english));
  label.setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

}  // namespace

// --- one row ---

PermissionAccessRow::PermissionAccessRow(Step step, QWidget* parent)
    : QWidget(parent), step_(step), title_(new QLabel), help_(helpButton()), status_(new QLabel),
      button_(new QPushButton) {
  title_->setWordWrap(true);
  auto* label = new QVBoxLayout;
  label->setSpacing(4);
  label->addWidget(title_);
  label->addWidget(help_, 0, Qt::AlignLeft);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addLayout(label, 1);
  row->addSpacing(4);
  row->addWidget(status_);
  row->addWidget(button_);
  connect(help_, &QPushButton::clicked, this, [this] { showExplanation(help_, topic(step_)); });
  connect(button_, &QPushButton::clicked, this, &PermissionAccessRow::pressed);
  retranslate();
}

void PermissionAccessRow::render(const Values& values) {
  values_ = values;
  if (values.checking) {
    setStatus(*status_, kChecking, "palette(mid)");
  } else if (values.restartRequired) {
    setStatus(*status_, kRestartRequired, "orange");
  } else if (values.ready) {
    status_->setText(QString::fromUtf8("\u2714 ") + text(kReady));
    status_->setStyleSheet(QStringLiteral("color: green;"));
  } else {
    setStatus(*status_, kNeeded, "palette(mid)");
  }
  button_->setText(text(values.requestAccess ? kRequestAccess : kOpenSettings));
}

void PermissionAccessRow::retranslate() {
  title_->setText(text(topic(step_).title));
  help_->setText(text(kWhy));
  help_->setAccessibleDescription(text(topic(step_).title));
  render(values_);
}

// --- the window ---

PermissionWindow::PermissionWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      heading_(new QLabel),
      intro_(secondaryLabel()),
      accessibility_(new PermissionAccessRow(Step::accessibility)),
      guidance_(secondaryLabel()),
      screen_(new PermissionAccessRow(Step::screenRecording)),
      networkTitle_(new QLabel),
      networkHelp_(helpButton()),
      networkStatus_(new QLabel),
      networkRequest_(new QPushButton),
      networkSettings_(new QPushButton),
      stopped_(secondaryLabel()),
      missing_(secondaryLabel()),
      recovery_(plainTextLabel()),
      refresh_(new QPushButton),
      continue_(new QPushButton),
      symbol_(new QLabel),
      bluetoothTitle_(new QLabel),
      bluetoothHelp_(helpButton()),
      bluetoothStatus_(new QLabel),
      bluetoothButton_(new QPushButton),
      bluetoothReadiness_(secondaryLabel()),
      closedLid_(new QWidget),
      closedLidTitle_(new QLabel),
      closedLidHelp_(helpButton()),
      closedLidStatus_(new QLabel),
      closedLidAllow_(new QPushButton),
      closedLidCaption_(secondaryLabel()),
      showProgram_(new QPushButton) {
  setWindowTitle(text(kTitle));
  setFixedSize(kSize);
  QFont bigger = heading_->font();
  bigger.setPointSizeF(bigger.pointSizeF() * 1.4);
  bigger.setBold(true);
  heading_->setFont(bigger);
  heading_->setWordWrap(true);
  recovery_->setStyleSheet(QStringLiteral("color: orange;"));
  continue_->setDefault(true);
  continue_->setAutoDefault(true);

  scroll_ = new QScrollArea;
  scroll_->setFixedSize(kPageWidth, kPageHeight);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidget(buildPage());
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll_, 0, Qt::AlignHCenter);
  // No report before the restore has run.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (restored_) emit scrolled(static_cast<double>(value));
  });
  connect(bluetoothButton_, &QPushButton::clicked, this, [this] {
    if (bluetoothAsks_) {
      emit bluetoothAccessRequested();
    } else {
      emit bluetoothSettingsRequested();
    }
  });
  connect(bluetoothHelp_, &QPushButton::clicked, this, [this] { showExplanation(bluetoothHelp_, kBluetoothHelp); });
  connect(closedLidHelp_, &QPushButton::clicked, this, [this] { showExplanation(closedLidHelp_, kClosedLidHelp); });
  connect(closedLidAllow_, &QPushButton::clicked, this, &PermissionWindow::closedLidAllowRequested);
  connect(showProgram_, &QPushButton::clicked, this, &PermissionWindow::showProgramRequested);

  connect(accessibility_, &PermissionAccessRow::pressed, this, [this] { emit stepRequested(Step::accessibility); });
  connect(screen_, &PermissionAccessRow::pressed, this, [this] { emit stepRequested(Step::screenRecording); });
  connect(networkRequest_, &QPushButton::clicked, this, &PermissionWindow::networkAccessRequested);
  connect(networkSettings_, &QPushButton::clicked, this, &PermissionWindow::networkSettingsRequested);
  connect(networkHelp_, &QPushButton::clicked, this, [this] { showExplanation(networkHelp_, kLocalNetworkHelp); });
  connect(refresh_, &QPushButton::clicked, this, &PermissionWindow::refreshRequested);
  connect(continue_, &QPushButton::clicked, this, &PermissionWindow::continueRequested);
  retranslate();
  // As nothing is known yet: no guidance, no hint, no settings button.
  guidance_->hide();
  recovery_->hide();
  networkSettings_->hide();
  setStatus(*networkStatus_, kNeeded, "palette(mid)");
}

QWidget* PermissionWindow::buildPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(28, 28, 28, 28);
  column->setSpacing(18);
  column->addWidget(symbol_);
  column->addWidget(heading_);
  column->addWidget(intro_);

  auto* list = new QVBoxLayout;
  list->setSpacing(12);
  auto* accessibility = new QVBoxLayout;
  accessibility->setSpacing(6);
  accessibility->addWidget(accessibility_);
  accessibility->addWidget(guidance_);
  list->addLayout(accessibility);
  list->addWidget(screen_);
  list->addWidget(buildNetworkRow());
  list->addWidget(divider());
  list->addWidget(buildBluetoothRow());
  list->addWidget(bluetoothReadiness_);
  list->addWidget(buildClosedLidRow());
  column->addLayout(list);

  column->addWidget(stopped_);
  column->addWidget(missing_);
  column->addWidget(showProgram_, 0, Qt::AlignLeft);
  column->addWidget(recovery_);
  column->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(refresh_);
  buttons->addWidget(continue_);
  column->addLayout(buttons);
  return page;
}

QWidget* PermissionWindow::buildNetworkRow() {
  auto* row = new QWidget;
  auto* label = new QVBoxLayout;
  label->setSpacing(4);
  networkTitle_->setWordWrap(true);
  label->addWidget(networkTitle_);
  label->addWidget(networkHelp_, 0, Qt::AlignLeft);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  line->addLayout(label, 1);
  line->addWidget(networkStatus_);
  line->addWidget(networkRequest_);
  line->addWidget(networkSettings_);
  return row;
}

QWidget* PermissionWindow::buildBluetoothRow() {
  auto* row = new QWidget;
  auto* label = new QVBoxLayout;
  label->setSpacing(4);
  bluetoothTitle_->setWordWrap(true);
  label->addWidget(bluetoothTitle_);
  label->addWidget(bluetoothHelp_, 0, Qt::AlignLeft);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  line->addLayout(label, 1);
  line->addWidget(bluetoothStatus_);
  line->addWidget(bluetoothButton_);
  return row;
}

// A divider, then the row and, while the helper is not set up, its caption.
QWidget* PermissionWindow::buildClosedLidRow() {
  auto* column = new QVBoxLayout(closedLid_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(divider());
  auto* label = new QVBoxLayout;
  label->setSpacing(4);
  closedLidTitle_->setWordWrap(true);
  label->addWidget(closedLidTitle_);
  label->addWidget(closedLidHelp_, 0, Qt::AlignLeft);
  auto* line = new QHBoxLayout;
  line->setSpacing(10);
  line->addLayout(label, 1);
  line->addSpacing(4);
  line->addWidget(closedLidStatus_);
  line->addWidget(closedLidAllow_);
  column->addLayout(line);
  column->addWidget(closedLidCaption_);
  return closedLid_;
}

void PermissionWindow::restoreScroll(double offset) {
  if (restored_) return;
  restore_ = offset;
  if (isVisible()) applyRestore();
}

void PermissionWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!restored_) QTimer::singleShot(0, this, &PermissionWindow::applyRestore);
}

// Once, after the page has its size: the offset clamped to the page.
void PermissionWindow::applyRestore() {
  if (restored_ || !isVisible()) return;
  restored_ = true;
  scroll_->widget()->adjustSize();
  QScrollBar* bar = scroll_->verticalScrollBar();
  const double offset = std::clamp(restore_.value_or(0.0), 0.0, static_cast<double>(bar->maximum()));
  bar->setValue(static_cast<int>(offset));
  emit scrolled(static_cast<double>(bar->value()));
}

void PermissionWindow::render(const WorkspaceState& state) {
  const auto& grants = state.permissions.permissionSnapshot;
  const auto& request = state.permissions.permissionRequest;
  const auto& navigation = state.permissions.permissionNavigation;
  // Granted but not effective in this running copy.
  const bool inputNotApplied = grants.accessibility && !(grants.listening && grants.posting);
  accessibility_->render({
      .ready = grants.controlReady(),
      .checking = request.step() == Step::accessibility,
      .restartRequired = inputNotApplied,
      .requestAccess = !navigation.opensSettings(Step::accessibility, grants.accessibility),
  });
  guidance_->setVisible(inputNotApplied);
  screen_->render({
      .ready = grants.screenRecording,
      .checking = request.step() == Step::screenRecording,
      .requestAccess = !navigation.opensSettings(Step::screenRecording, grants.screenRecording),
  });
  accessibility_->setEnabled(!request.isBusy());
  screen_->setEnabled(!request.isBusy());

  const bool networkReady = state.permissions.networkAccess == true;
  if (networkReady) {
    networkStatus_->setText(QString::fromUtf8("\u2714 ") + text(kReady));
    networkStatus_->setStyleSheet(QStringLiteral("color: green;"));
  } else {
    const bool checking = state.permissions.privacyRequestKind == PrivacySettingsRequest::Kind::localNetwork;
    setStatus(*networkStatus_, checking ? kChecking : kNeeded, "palette(mid)");
  }
  networkRequest_->setVisible(!networkReady);
  networkSettings_->setVisible(state.permissions.networkAccess == false);

  // Bluetooth: Ready and Open Settings when ready; Request Access only while
  // the system has not been asked.
  const BluetoothReadiness readiness = state.proximity.bluetoothReadiness;
  const bool bluetoothReady = readiness == BluetoothReadiness::ready;
  bluetoothAsks_ = readiness == BluetoothReadiness::notDetermined;
  bluetoothStatus_->setVisible(bluetoothReady);
  bluetoothStatus_->setText(QString::fromUtf8("\u2714 ") + text(kReady));
  bluetoothStatus_->setStyleSheet(QStringLiteral("color: green;"));
  bluetoothButton_->setText(text(bluetoothAsks_ ? kRequestAccess : kOpenSettings));
  bluetoothReadiness_->setVisible(!bluetoothReady);
  bluetoothReadiness_->setText(catalogueText(english(readiness)));
  const bool actionBusy = request.isBusy() || state.permissions.privacyRequestKind.has_value();
  bluetoothButton_->setEnabled(!actionBusy);

  // Closed-lid protection, where it exists here.
  closedLid_->setVisible(state.presence.closedLidStatus != ClosedLidKeepAwake::Status::unsupported);
  const bool registered = state.presence.closedLidRegistration == ClosedLidKeepAwake::Registration::enabled;
  if (registered) {
    closedLidStatus_->setText(QString::fromUtf8("\u2714 ") + text(kReady));
    closedLidStatus_->setStyleSheet(QStringLiteral("color: green;"));
  } else {
    setStatus(*closedLidStatus_, kNotSetUp, "palette(mid)");
  }
  closedLidAllow_->setVisible(!registered);
  closedLidCaption_->setVisible(!registered);

  recovery_->setVisible(state.permissions.permissionRecoveryMessage.has_value());
  const auto& recovery = state.permissions.permissionRecoveryMessage;
  recovery_->setText(recovery ? catalogueText(english(*recovery)) : QString());

  const bool busy = request.isBusy() || state.permissions.privacyRequestKind.has_value();
  refresh_->setEnabled(!busy);
  const bool everyGrant = grants.controlReady() && grants.screenRecording;
  continue_->setEnabled(!request.isBusy() && !(everyGrant && !networkReady));
  // A relaunch under way or a system request running: nothing else may start.
  const bool locked = state.permissions.permissionRestarting || state.permissions.privacyRequestKind.has_value();
  for (QWidget* part :
       {static_cast<QWidget*>(accessibility_), static_cast<QWidget*>(screen_), static_cast<QWidget*>(networkRequest_),
        static_cast<QWidget*>(networkSettings_), static_cast<QWidget*>(refresh_), static_cast<QWidget*>(continue_),
        static_cast<QWidget*>(bluetoothButton_), static_cast<QWidget*>(closedLidAllow_)}) {
    if (locked) part->setEnabled(false);
  }
}

void PermissionWindow::retranslate() {
  heading_->setText(text("Allow Quandrel to connect your workspace"));
  intro_->setText(
      text("These permissions make edge handoff and optional remote screens work. Pairing decides "
           "which computers are trusted."));
  guidance_->setText(text("The system has not yet applied pointer and keyboard access to this running copy."));
  networkTitle_->setText(text(kLocalNetworkHelp.title));
  networkHelp_->setText(text(kWhy));
  networkHelp_->setAccessibleDescription(text(kLocalNetworkHelp.title));
  networkRequest_->setText(text(kRequestAccess));
  networkSettings_->setText(text(kOpenSettings));
  stopped_->setText(
      catalogueText("Sharing stays stopped until all required access is ready. Enable %@ in the "
                    "desktop's settings, then return here. If the system asks you to quit and reopen, "
                    "do so to apply access.",
                    {catalogueString(kTitle)}));
  missing_->setText(text("If Quandrel is missing from a permission list, use + to add this app. Only this running "
                         "copy can verify its access."));
  bluetoothTitle_->setText(text(kBluetoothHelp.title));
  bluetoothHelp_->setText(text(kWhy));
  bluetoothHelp_->setAccessibleDescription(text(kBluetoothHelp.title));
  closedLidTitle_->setText(text(kClosedLidHelp.title));
  closedLidHelp_->setText(text(kWhy));
  closedLidHelp_->setAccessibleDescription(text(kClosedLidHelp.title));
  closedLidAllow_->setText(text(kAllow));
  closedLidCaption_->setText(text(kClosedLidCaption));
  showProgram_->setText(text(kShowProgram));
  symbol_->setPixmap(symbolPixmap(SettingSymbol::hand, palette().color(QPalette::Highlight), 34, devicePixelRatioF()));
  symbol_->setAccessibleName({});
  refresh_->setText(text("Refresh"));
  continue_->setText(text("Continue"));
  accessibility_->retranslate();
  screen_->retranslate();
}

PermissionAccessRow& PermissionWindow::row(Step step) {
  return step == Step::screenRecording ? *screen_ : *accessibility_;
}

void PermissionWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) emit dismissed();
}

void PermissionWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return emit dismissed();
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && continue_->isEnabled()) {
    return continue_->click();
  }
  QWidget::keyPressEvent(event);
}

void PermissionWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) emit activated();
}

}  // namespace quandrel
