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

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/symbol_icon.h"
#include "app/qt/texts/permissions_texts.h"
#include "app/qt/texts/presence_texts.h"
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

constexpr HelpTopic kInputHelp{
    "Pointer & keyboard",
    "Quandrel moves the pointer and types on this computer through the X server's XTEST extension, and follows "
    "the mouse and keyboard through XInput 2. Every standard X server offers both, so nothing has to be granted. "
    "Only paired computers you allow can control this computer."};
constexpr HelpTopic kScreenHelp{
    "Screen capture",
    "Quandrel reads this computer's screen, or one application's windows, from the X server to show them on a "
    "paired computer you allow. Nothing has to be granted; Quandrel checks that reading the screen works. It "
    "does not capture audio."};
constexpr HelpTopic kLocalNetworkHelp{
    "Local network",
    "Quandrel finds your computers through Avahi (mDNS) and connects to them on TCP ports 42470 to 42474 and UDP "
    "ports 42475 and 42476; a firewall must let them through. Pairing is still required. If discovery does not "
    "find a computer, type its local address in Start Pairing."};
constexpr HelpTopic kBluetoothHelp{
    "Bluetooth (optional)",
    "Used only to estimate whether paired computers are nearby for automatic screen sharing, through BlueZ on "
    "both computers. Nothing has to be granted: Bluetooth only needs to be on. It does not block Continue or "
    "normal control."};
constexpr HelpTopic kClosedLidHelp{
    "Closed-lid sharing (optional)",
    "When this computer's lid closes, it normally goes to sleep and screen sharing stops. Quandrel's power helper "
    "prevents this while Keep Awake is on and another computer is viewing or controlling this one on external "
    "power, then restores normal sleep. Optional: without it, keep the lid open."};
// Every topic with a label and an explanation, for the translators' table.
[[maybe_unused]] constexpr std::array<const HelpTopic*, 5> kPermissionTopics{
    &kInputHelp, &kScreenHelp, &kLocalNetworkHelp, &kBluetoothHelp, &kClosedLidHelp};

// What a row says is missing.
constexpr TextKey kNoDisplay =
    "Quandrel cannot use the X display. Start it in an X11 session, where DISPLAY names the display.";
constexpr TextKey kNoXInput =
    "The X server does not offer XInput 2.2, so Quandrel cannot follow the mouse and keyboard.";
constexpr TextKey kNoXTest = "The X server does not offer XTEST, so Quandrel cannot move the pointer or type here.";
constexpr TextKey kNoScreen =
    "Quandrel could not read the screen from the X server. Screens of this computer cannot be shown elsewhere.";
constexpr TextKey kDiscoveryOff =
    "Avahi is not running, so nearby computers are not found. Start it with: sudo systemctl enable --now "
    "avahi-daemon (discovery then comes back by itself).";
constexpr TextKey kNotInstalled = "Not installed";
constexpr TextKey kTurnedOff = "Turned off";
constexpr TextKey kUnknown = "Unknown";
constexpr TextKey kProgramNotShown = "No file manager could show it. Quandrel runs from this folder: %@";
constexpr TextKey kCheckedAt = "Checked again at %@.";
constexpr TextKey kShowProgram = "Show Quandrel in the file manager";
constexpr TextKey kWhy = "Why is this needed?";
constexpr TextKey kChecking = "Checking\u2026";
constexpr TextKey kReady = "Ready";
constexpr TextKey kNeeded = "Needed";
constexpr TextKey kCheckAgain = "Check again";
constexpr TextKey kContinueButton = "Continue";

const HelpTopic& topic(Step step) { return step == Step::screenRecording ? kScreenHelp : kInputHelp; }

QString text(TextKey english, const std::vector<std::string>& values = {}) {
  return pageText(english, kPermissionWindowComment, values);
}

QLabel* secondaryLabel() {
  auto* label = plainTextLabel();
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

void setReady(QLabel& label) {
  label.setText(QString::fromUtf8("\u2714 ") + text(kReady));
  label.setStyleSheet(QStringLiteral("color: green;"));
}

// A title over its "Why is this needed?" button, in one column.
QVBoxLayout* titled(QLabel* title, QPushButton* help) {
  auto* label = new QVBoxLayout;
  label->setSpacing(4);
  title->setWordWrap(true);
  label->addWidget(title);
  label->addWidget(help, 0, Qt::AlignLeft);
  return label;
}

// What the input row lacks, one line per missing piece.
QString missingInput(const PermissionSetupState& grants) {
  if (!grants.accessibility) return text(kNoDisplay);
  QStringList lines;
  if (!grants.listening) lines << text(kNoXInput);
  if (!grants.posting) lines << text(kNoXTest);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// --- one row ---

PermissionAccessRow::PermissionAccessRow(Step step, QWidget* parent)
    : QWidget(parent),
      step_(step),
      title_(new QLabel),
      help_(helpButton()),
      status_(new QLabel),
      missing_(secondaryLabel()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addLayout(titled(title_, help_), 1);
  row->addSpacing(4);
  row->addWidget(status_);
  column->addLayout(row);
  column->addWidget(missing_);
  connect(help_, &QPushButton::clicked, this, [this] { showExplanation(help_, topic(step_)); });
  missing_->hide();
  retranslate();
}

void PermissionAccessRow::render(const Values& values) {
  values_ = values;
  if (values.checking) {
    setStatus(*status_, kChecking, "palette(mid)");
  } else if (values.ready) {
    setReady(*status_);
  } else {
    setStatus(*status_, kNeeded, "palette(mid)");
  }
  status_->setAccessibleName(status_->text());
  missing_->setVisible(!values.ready && !values.checking && !values.missing.isEmpty());
  missing_->setText(values.missing);
  missing_->setAccessibleName(values.missing);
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
      input_(new PermissionAccessRow(Step::accessibility)),
      screen_(new PermissionAccessRow(Step::screenRecording)),
      networkTitle_(new QLabel),
      networkHelp_(helpButton()),
      networkStatus_(new QLabel),
      networkCaption_(secondaryLabel()),
      stopped_(secondaryLabel()),
      copy_(secondaryLabel()),
      recovery_(plainTextLabel()),
      checkAgain_(new QPushButton),
      checkedAt_(secondaryLabel()),
      continue_(new QPushButton),
      symbol_(new QLabel),
      bluetoothTitle_(new QLabel),
      bluetoothHelp_(helpButton()),
      bluetoothStatus_(new QLabel),
      bluetoothReadiness_(secondaryLabel()),
      closedLid_(new QWidget),
      closedLidTitle_(new QLabel),
      closedLidHelp_(helpButton()),
      closedLidStatus_(new QLabel),
      closedLidCaption_(secondaryLabel()),
      showProgram_(new QPushButton),
      programNotShown_(secondaryLabel()) {
  setWindowTitle(text(kTitle));
  setFixedSize(kSize);
  QFont bigger = heading_->font();
  bigger.setPointSizeF(bigger.pointSizeF() * 1.4);
  bigger.setBold(true);
  heading_->setFont(bigger);
  heading_->setWordWrap(true);
  recovery_->setStyleSheet(QStringLiteral("color: orange;"));
  recovery_->setWordWrap(true);
  programNotShown_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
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
  connect(bluetoothHelp_, &QPushButton::clicked, this, [this] { showExplanation(bluetoothHelp_, kBluetoothHelp); });
  connect(closedLidHelp_, &QPushButton::clicked, this, [this] { showExplanation(closedLidHelp_, kClosedLidHelp); });
  connect(networkHelp_, &QPushButton::clicked, this, [this] { showExplanation(networkHelp_, kLocalNetworkHelp); });
  connect(showProgram_, &QPushButton::clicked, this, [this] {
    notShownFolder_.reset();
    programNotShown_->hide();
    emit showProgramRequested();
  });
  connect(checkAgain_, &QPushButton::clicked, this, [this] {
    // Said once the checks have run: they are made before the next render.
    checked_ = clock_();
    emit checkAgainRequested();
    renderCheckedAt();
  });
  connect(continue_, &QPushButton::clicked, this, &PermissionWindow::continueRequested);
  retranslate();
  // As nothing is known yet: no caption, no hint.
  recovery_->hide();
  networkCaption_->hide();
  checkedAt_->hide();
  programNotShown_->hide();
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
  list->addWidget(input_);
  list->addWidget(screen_);
  list->addWidget(buildNetworkRow());
  list->addWidget(divider());
  list->addWidget(buildBluetoothRow());
  list->addWidget(bluetoothReadiness_);
  list->addWidget(buildClosedLidRow());
  column->addLayout(list);

  column->addWidget(stopped_);
  column->addWidget(copy_);
  column->addWidget(showProgram_, 0, Qt::AlignLeft);
  column->addWidget(programNotShown_);
  column->addWidget(recovery_);
  column->addStretch(1);
  // The time of the last check takes the row's free width, so it stays on
  // one line beside the buttons.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(checkedAt_, 1);
  buttons->addWidget(checkAgain_);
  buttons->addWidget(continue_);
  column->addLayout(buttons);
  return page;
}

QWidget* PermissionWindow::buildNetworkRow() {
  auto* row = new QWidget;
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* line = new QHBoxLayout;
  line->setSpacing(10);
  line->addLayout(titled(networkTitle_, networkHelp_), 1);
  line->addWidget(networkStatus_);
  column->addLayout(line);
  column->addWidget(networkCaption_);
  return row;
}

QWidget* PermissionWindow::buildBluetoothRow() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  line->addLayout(titled(bluetoothTitle_, bluetoothHelp_), 1);
  line->addWidget(bluetoothStatus_);
  return row;
}

// A divider, then the row and, while the helper is not set up, what it lacks.
QWidget* PermissionWindow::buildClosedLidRow() {
  auto* column = new QVBoxLayout(closedLid_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(divider());
  auto* line = new QHBoxLayout;
  line->setSpacing(10);
  line->addLayout(titled(closedLidTitle_, closedLidHelp_), 1);
  line->addSpacing(4);
  line->addWidget(closedLidStatus_);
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

void PermissionWindow::showProgramNotShown(const QString& folder) {
  notShownFolder_ = folder;
  programNotShown_->setText(text(kProgramNotShown, {folder.toStdString()}));
  programNotShown_->setAccessibleName(programNotShown_->text());
  programNotShown_->show();
}

void PermissionWindow::render(const WorkspaceState& state) {
  state_ = state;
  const auto& grants = state.permissions.permissionSnapshot;
  const auto& request = state.permissions.permissionRequest;
  input_->render({
      .ready = grants.controlReady(),
      .checking = request.step() == Step::accessibility,
      .missing = missingInput(grants),
  });
  screen_->render({
      .ready = grants.screenRecording,
      .checking = request.step() == Step::screenRecording,
      .missing = text(kNoScreen),
  });
  renderNetwork(state);
  renderBluetooth(state);
  renderClosedLid(state);

  const auto& recovery = state.permissions.permissionRecoveryMessage;
  recovery_->setVisible(recovery.has_value());
  recovery_->setText(recovery ? catalogueText(english(*recovery)) : QString());
  recovery_->setAccessibleName(recovery_->text());

  const bool busy = request.isBusy() || state.permissions.privacyRequestKind.has_value();
  // Nothing is asked for here: Continue starts sharing once all is ready.
  const bool everything = grants.controlReady() && grants.screenRecording && state.permissions.networkAccess == true;
  checkAgain_->setEnabled(!busy && !state.permissions.permissionRestarting);
  continue_->setEnabled(!busy && !state.permissions.permissionRestarting && everything);
}

void PermissionWindow::renderNetwork(const WorkspaceState& state) {
  const bool ready = state.permissions.networkAccess == true;
  if (ready) {
    setReady(*networkStatus_);
  } else {
    const bool checking = state.permissions.privacyRequestKind == PrivacySettingsRequest::Kind::localNetwork;
    setStatus(*networkStatus_, checking ? kChecking : kNeeded, "palette(mid)");
  }
  networkStatus_->setAccessibleName(networkStatus_->text());
  // A failed check says what to allow in the recovery line; discovery,
  // which connections do not need, says here whether it runs.
  networkCaption_->setText(state.pairing.discoveryOff ? text(kDiscoveryOff) : QString());
  networkCaption_->setAccessibleName(networkCaption_->text());
  networkCaption_->setVisible(state.pairing.discoveryOff);
}

void PermissionWindow::renderBluetooth(const WorkspaceState& state) {
  const BluetoothReadiness readiness = state.proximity.bluetoothReadiness;
  const bool ready = readiness == BluetoothReadiness::ready;
  bluetoothStatus_->setVisible(ready);
  setReady(*bluetoothStatus_);
  bluetoothReadiness_->setVisible(!ready);
  bluetoothReadiness_->setText(catalogueText(english(readiness)));
  bluetoothReadiness_->setAccessibleName(bluetoothReadiness_->text());
}

// Closed-lid protection, where it exists here: ready once its helper may
// start, else what the helper lacks and what to do about it.
void PermissionWindow::renderClosedLid(const WorkspaceState& state) {
  using Registration = ClosedLidKeepAwake::Registration;
  closedLid_->setVisible(state.presence.closedLidStatus != ClosedLidKeepAwake::Status::unsupported);
  const auto registration = state.presence.closedLidRegistration;
  if (registration == Registration::enabled) {
    setReady(*closedLidStatus_);
  } else {
    const TextKey shown = registration == Registration::requiresApproval ? kTurnedOff
                          : registration == Registration::notFound       ? kUnknown
                                                                         : kNotInstalled;
    setStatus(*closedLidStatus_, shown, "palette(mid)");
  }
  closedLidStatus_->setAccessibleName(closedLidStatus_->text());
  const QString caption = closedLidSetupText(registration);
  closedLidCaption_->setText(caption);
  closedLidCaption_->setAccessibleName(caption);
  closedLidCaption_->setVisible(!caption.isEmpty());
}

void PermissionWindow::renderCheckedAt() {
  checkedAt_->setVisible(checked_.has_value());
  if (!checked_) return;
  checkedAt_->setText(text(kCheckedAt, {clockText(checked_->time())}));
  checkedAt_->setAccessibleName(checkedAt_->text());
}

void PermissionWindow::retranslate() {
  heading_->setText(text("Allow Quandrel to connect your workspace"));
  intro_->setText(
      text("Nothing has to be granted on X11: Quandrel checks that the X server and the local network offer what "
           "pointer handoff and remote screens need. Pairing decides which computers are trusted."));
  networkTitle_->setText(text(kLocalNetworkHelp.title));
  networkHelp_->setText(text(kWhy));
  networkHelp_->setAccessibleDescription(text(kLocalNetworkHelp.title));
  stopped_->setText(
      text("Sharing stays stopped until everything required is ready. Fix what a row names, then choose Check "
           "again."));
  copy_->setText(text("Each check is made by this running copy of Quandrel, from the folder it runs from."));
  bluetoothTitle_->setText(text(kBluetoothHelp.title));
  bluetoothHelp_->setText(text(kWhy));
  bluetoothHelp_->setAccessibleDescription(text(kBluetoothHelp.title));
  closedLidTitle_->setText(text(kClosedLidHelp.title));
  closedLidHelp_->setText(text(kWhy));
  closedLidHelp_->setAccessibleDescription(text(kClosedLidHelp.title));
  showProgram_->setText(text(kShowProgram));
  symbol_->setPixmap(symbolPixmap(SettingSymbol::hand, palette().color(QPalette::Highlight), 34, devicePixelRatioF()));
  symbol_->setAccessibleName({});
  checkAgain_->setText(text(kCheckAgain));
  continue_->setText(text(kContinueButton));
  input_->retranslate();
  screen_->retranslate();
  if (notShownFolder_) showProgramNotShown(*notShownFolder_);
  renderCheckedAt();
  if (state_) render(*state_);
}

PermissionAccessRow& PermissionWindow::row(Step step) { return step == Step::screenRecording ? *screen_ : *input_; }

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
