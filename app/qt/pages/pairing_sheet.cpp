#include "app/qt/pages/pairing_sheet.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <tuple>

#include "app/qt/pages/page_text.h"
#include "app/qt/texts/pairing_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/ui_text.h"
#include "engine/pairing/first_pairing_onboarding.h"
#include "engine/pairing/pairing_status.h"

namespace quandrel {

namespace {

constexpr std::string_view kSheetComment = "Pairing sheet";

// Titles and headings.
constexpr TextKey kConnectTitle = "Connect your computers";
constexpr TextKey kConnectedTitle = "Your workspace is connected";
// The preparation page.
constexpr TextKey kPrepareHeading = "1. Prepare both computers";
constexpr TextKey kPrepareText =
    "Install and open Quandrel on the other computer: in a checkout of Quandrel's source there, run scripts/run. "
    "Connect both computers to the same local network, then choose Start Pairing on both. No shared user account "
    "is required.";
constexpr TextKey kChooseHeading = "2. Choose how you work";
constexpr TextKey kRolesExplained =
    "Primary controls secondary; secondary cannot control primary by default. Equal computers can control each "
    "other. Clipboard and files work both ways; screen access has its own permission.";
constexpr TextKey kMatchingRole =
    "Choose the matching role on the other computer too. Each computer confirms its own access. Existing paired "
    "computers and the global control block are not changed.";
constexpr TextKey kOlderVersion =
    "If the other computer has an older version without role selection, update it first or set its incoming-control "
    "permission manually after pairing.";
// The PIN exchange.
constexpr TextKey kEnterHeading = "3. Enter the other computer\u2019s code here";
constexpr TextKey kEnterText =
    "On just one computer, select the other computer below and enter the six-digit code displayed there. Leave the "
    "pairing window open on the other computer; you do not need to enter a code twice.";
constexpr TextKey kRoleSection = "Role of this computer";
constexpr TextKey kShowCode = "Show this computer\u2019s code instead";
constexpr TextKey kNewPin = "New PIN";
constexpr TextKey kPinGroup = "PIN of this computer";
constexpr TextKey kPinOwner = "This Computer: %@";
constexpr TextKey kPinUnavailable = "PIN unavailable";
constexpr TextKey kPinExplained = "Use this PIN when adding this computer from another computer. Expires in 5 minutes.";
constexpr TextKey kNearbyHeading = "Nearby computers";
constexpr TextKey kNoneNearby =
    "Looking for unpaired computers\u2026 Already paired computers remain in your workspace.";
constexpr TextKey kAddressSection = "Computer not listed? Connect by local address";
constexpr TextKey kOwnAddresses = "This computer's addresses: %@";
constexpr TextKey kAddressPlaceholder = "Other computer's IPv4 address";
constexpr TextKey kFirewall =
    "Allow Quandrel in the firewall on both computers. Discovery uses mDNS (Avahi); pairing uses TCP port "
    "42471.";
constexpr TextKey kPinEntry = "Other computer's PIN";
constexpr TextKey kPinPlaceholder = "6 digits";
// The confirmation.
constexpr TextKey kPlaceHeading = "4. Place the computers in your workspace";
constexpr TextKey kPlaceText =
    "Drag the other computer to the side where it sits. Move your pointer through that screen edge to control it. "
    "You can change each sharing permission by selecting the computer.";
constexpr TextKey kBlockedNote =
    "Incoming control is blocked for all computers. Change this in Settings or This Computer.";
// The buttons.
constexpr TextKey kBack = "Back";
constexpr TextKey kCancelRequest = "Cancel Request";
constexpr TextKey kClose = "Close";
constexpr TextKey kContinue = "Continue";
constexpr TextKey kPairComputer = "Pair Computer";
constexpr TextKey kOpenWorkspace = "Open workspace";

constexpr std::size_t kPinLength = 6;

QString sheetText(TextKey english, const std::vector<std::string>& values = {}) {
  return pageText(english, kSheetComment, values);
}

enum class SheetFont { title, headline, body, callout, caption };

void styleSheetLabel(QLabel& label, SheetFont font, bool secondary) {
  QFont shown = label.font();
  switch (font) {
    case SheetFont::title:
      shown.setBold(true);
      shown.setPointSizeF(shown.pointSizeF() * 1.4);
      break;
    case SheetFont::headline:
      shown.setBold(true);
      break;
    case SheetFont::body:
      break;
    case SheetFont::callout:
      shown.setPointSizeF(shown.pointSizeF() * 0.95);
      break;
    case SheetFont::caption:
      shown.setPointSizeF(shown.pointSizeF() * 0.85);
      break;
  }
  label.setFont(shown);
  label.setWordWrap(true);
  if (secondary) label.setForegroundRole(QPalette::PlaceholderText);
}

QFrame* sheetDivider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// Exactly six ASCII digits: no sign, no blank, no other script's digits.
bool isSendablePin(const std::string& pin) {
  return pin.size() == kPinLength && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The PIN as assistive technology reads it: digit by digit.
QString spokenDigits(const std::string& pin) {
  QString spoken;
  for (char digit : pin) {
    if (!spoken.isEmpty()) spoken += QLatin1Char(' ');
    spoken += QLatin1Char(digit);
  }
  return spoken;
}

// The fixed hint above the nearby list is also a status: it is not shown a
// second time below the PIN entry.
bool pairingStatusIsHint(const PairingState& pairing) { return pairing.status == PairingStatus::chooseComputer; }
// An exchange the other computer started failed: said also on the computer
// whose person did nothing yet (whose PIN was typed wrong, say).
bool pairingStatusIsFailure(const PairingState& pairing) {
  using S = PairingStatus;
  switch (pairing.status) {
    case S::authenticationFailed:
    case S::roleMismatch:
    case S::protocolMismatch:
    case S::clockMismatch:
    case S::invalidPeerData:
    case S::interrupted:
    case S::timedOut:
    case S::completionFailed:
    case S::saveFailed:
    case S::saveFailedPreserved:
      return true;
    default:
      return false;
  }
}
QString pairingStatusText(const PairingState& pairing) { return catalogueText(english(pairing.status)); }
QString pairingHintText() { return catalogueText(english(PairingStatus::chooseComputer)); }

}  // namespace

PairingSheet::PairingSheet(PairingActions& actions, QWidget* parent) : QDialog(parent), actions_(actions) {
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kWidth);
  setWindowTitle(uiText("Quandrel"));

  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  title_ = new QLabel;
  styleSheetLabel(*title_, SheetFont::title, false);
  column->addWidget(title_);
  preparation_ = buildPreparation();
  exchange_ = buildExchange();
  connected_ = buildConnected();
  column->addWidget(preparation_);
  column->addWidget(exchange_);
  column->addWidget(connected_);
  column->addStretch(1);

  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFixedHeight(kScrollHeight);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(page);

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSpacing(0);
  frame->addWidget(scroll_);
  frame->addWidget(buildButtons());
  retranslate();
}

PairingSheet::~PairingSheet() = default;

// --- building ---

QWidget* PairingSheet::buildPreparation() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  const auto addText = [&](TextKey english, SheetFont font, bool secondary) {
    auto* label = new QLabel;
    styleSheetLabel(*label, font, secondary);
    fixedTexts_.emplace_back(label, english);
    column->addWidget(label);
  };
  addText(kPrepareHeading, SheetFont::headline, false);
  addText(kPrepareText, SheetFont::body, false);
  column->addWidget(sheetDivider());
  addText(kChooseHeading, SheetFont::headline, false);
  rolePicker_ = new RolePicker;
  connect(rolePicker_, &RolePicker::chosen, this, &PairingSheet::chooseRole);
  column->addWidget(rolePicker_);
  addText(kRolesExplained, SheetFont::callout, true);
  addText(kMatchingRole, SheetFont::callout, false);
  addText(kOlderVersion, SheetFont::caption, true);
  return page;
}

QWidget* PairingSheet::buildExchange() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  manualHeading_ = new QWidget;
  auto* manual = new QVBoxLayout(manualHeading_);
  manual->setContentsMargins(0, 0, 0, 0);
  for (auto [english, font, secondary] :
       {std::tuple{kEnterHeading, SheetFont::headline, false}, std::tuple{kEnterText, SheetFont::body, true}}) {
    auto* label = new QLabel;
    styleSheetLabel(*label, font, secondary);
    fixedTexts_.emplace_back(label, english);
    manual->addWidget(label);
  }
  column->addWidget(manualHeading_);

  firstPairingHeading_ = new QWidget;
  auto* first = new QVBoxLayout(firstPairingHeading_);
  first->setContentsMargins(0, 0, 0, 0);
  first->setSpacing(12);
  welcome_ = new FirstPairingWelcome;
  first->addWidget(welcome_);
  auto* roles = new QWidget;
  auto* roleColumn = new QVBoxLayout(roles);
  roleColumn->setContentsMargins(0, 0, 0, 0);
  disclosedRolePicker_ = new RolePicker;
  connect(disclosedRolePicker_, &RolePicker::chosen, this, &PairingSheet::chooseRole);
  roleColumn->addWidget(disclosedRolePicker_);
  for (auto [english, secondary] : {std::pair{kRolesExplained, true}, std::pair{kMatchingRole, false}}) {
    auto* label = new QLabel;
    styleSheetLabel(*label, SheetFont::callout, secondary);
    fixedTexts_.emplace_back(label, english);
    roleColumn->addWidget(label);
  }
  roleSection_ = new PairingDisclosure(roles);
  connect(roleSection_, &PairingDisclosure::toggled, this, [this](bool expanded) {
    state_.roleExpanded = expanded;
    refresh();
  });
  first->addWidget(roleSection_);
  column->addWidget(firstPairingHeading_);

  column->addWidget(buildPinBox());
  showCode_ = new QPushButton;
  connect(showCode_, &QPushButton::clicked, this, [this] {
    state_.showsCode = true;
    refresh();
  });
  newPinAlone_ = new QPushButton;
  connect(newPinAlone_, &QPushButton::clicked, this, [this] {
    acted_ = true;
    actions_.beginPairing();
  });
  column->addWidget(showCode_, 0, Qt::AlignLeft);
  column->addWidget(newPinAlone_, 0, Qt::AlignLeft);

  auto* nearbyHeading = new QLabel;
  styleSheetLabel(*nearbyHeading, SheetFont::headline, false);
  fixedTexts_.emplace_back(nearbyHeading, kNearbyHeading);
  column->addWidget(nearbyHeading);
  hint_ = new PairingStatusView;
  column->addWidget(hint_);
  nearby_ = new PairingNearbyList;
  connect(nearby_, &PairingNearbyList::rowClicked, this, &PairingSheet::rowClicked);
  column->addWidget(nearby_);
  noneNearby_ = new QLabel;
  styleSheetLabel(*noneNearby_, SheetFont::callout, true);
  noneNearby_->setContentsMargins(10, 10, 10, 10);
  fixedTexts_.emplace_back(noneNearby_, kNoneNearby);
  column->addWidget(noneNearby_);

  column->addWidget(buildAddressSection());

  pinEntry_ = new QWidget;
  auto* entry = new QHBoxLayout(pinEntry_);
  entry->setContentsMargins(0, 0, 0, 0);
  pinEntryLabel_ = new QLabel;
  pinField_ = new QLineEdit;
  pinField_->setFixedWidth(kPinFieldWidth);
  pinEntryLabel_->setBuddy(pinField_);
  // textChanged, not textEdited: assistive technology sets a field's text
  // without typing. Renders set it with signals blocked.
  connect(pinField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    state_.pin = text.toStdString();
    refreshButtons();
  });
  connect(pinField_, &QLineEdit::returnPressed, this, [this] {
    if (canPair()) pair();
  });
  entry->addWidget(pinEntryLabel_);
  entry->addWidget(pinField_);
  entry->addStretch(1);
  column->addWidget(pinEntry_);
  status_ = new PairingStatusView;
  column->addWidget(status_);
  return page;
}

QWidget* PairingSheet::buildPinBox() {
  pinBox_ = new QGroupBox;
  pinBox_->setFlat(true);
  pinBox_->setStyleSheet(
      QStringLiteral("QGroupBox { background: rgba(48, 120, 220, 20); border: none; border-radius: 10px; }"));
  auto* row = new QHBoxLayout(pinBox_);
  row->setContentsMargins(14, 14, 14, 14);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  pinOwner_ = new QLabel;
  pinOwner_->setTextFormat(Qt::PlainText);
  styleSheetLabel(*pinOwner_, SheetFont::headline, false);
  pinDigits_ = new QLabel;
  pinDigits_->setTextFormat(Qt::PlainText);
  pinDigits_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  digits.setPointSize(30);
  digits.setWeight(QFont::DemiBold);
  pinDigits_->setFont(digits);
  auto* explained = new QLabel;
  styleSheetLabel(*explained, SheetFont::caption, true);
  fixedTexts_.emplace_back(explained, kPinExplained);
  texts->addWidget(pinOwner_);
  texts->addWidget(pinDigits_);
  texts->addWidget(explained);
  row->addLayout(texts, 1);
  newPin_ = new QPushButton;
  connect(newPin_, &QPushButton::clicked, this, [this] {
    acted_ = true;
    actions_.beginPairing();
  });
  row->addWidget(newPin_, 0, Qt::AlignVCenter);
  return pinBox_;
}

QWidget* PairingSheet::buildAddressSection() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 6, 0, 0);
  column->setSpacing(6);
  ownAddresses_ = new QLabel;
  ownAddresses_->setTextFormat(Qt::PlainText);
  ownAddresses_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  styleSheetLabel(*ownAddresses_, SheetFont::caption, false);
  addressField_ = new QLineEdit;
  connect(addressField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    state_.address = text.toStdString();
    refresh();
  });
  auto* firewall = new QLabel;
  styleSheetLabel(*firewall, SheetFont::caption, true);
  fixedTexts_.emplace_back(firewall, kFirewall);
  column->addWidget(ownAddresses_);
  column->addWidget(addressField_);
  column->addWidget(firewall);
  addressSection_ = new PairingDisclosure(content);
  connect(addressSection_, &PairingDisclosure::toggled, this, &PairingSheet::addressSectionToggled);
  return addressSection_;
}

QWidget* PairingSheet::buildConnected() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* shield = new QLabel;
  shield->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(44, 44));
  column->addWidget(shield);
  auto* heading = new QLabel;
  styleSheetLabel(*heading, SheetFont::headline, false);
  fixedTexts_.emplace_back(heading, kPlaceHeading);
  auto* text = new QLabel;
  styleSheetLabel(*text, SheetFont::body, false);
  fixedTexts_.emplace_back(text, kPlaceText);
  blockedNote_ = new QLabel;
  styleSheetLabel(*blockedNote_, SheetFont::body, true);
  fixedTexts_.emplace_back(blockedNote_, kBlockedNote);
  column->addWidget(heading);
  column->addWidget(text);
  column->addWidget(blockedNote_);
  return page;
}

QWidget* PairingSheet::buildButtons() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(24, 0, 24, 20);
  back_ = new QPushButton;
  cancelRequest_ = new QPushButton;
  close_ = new QPushButton;
  primary_ = new QPushButton;
  for (QPushButton* button : {back_, cancelRequest_, close_}) button->setAutoDefault(false);
  primary_->setDefault(true);
  row->addWidget(back_);
  row->addWidget(cancelRequest_);
  row->addStretch(1);
  row->addWidget(close_);
  row->addWidget(primary_);
  connect(back_, &QPushButton::clicked, this, [this] {
    actions_.endPairing();
    setStep(0);
  });
  connect(cancelRequest_, &QPushButton::clicked, this, [this] {
    acted_ = true;
    actions_.cancelPairingRequest();
  });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(primary_, &QPushButton::clicked, this, &PairingSheet::primaryPressed);
  return bar;
}

// --- presentation ---

void PairingSheet::present(bool automatic, const PairingSheetInput& input) {
  input_ = input;
  state_.automatic = automatic;
  pinField_->clearFocus();
  state_.pin.clear();
  state_.peer.reset();
  acted_ = false;
  actions_.pairingSheetShown();
  state_.step = automatic ? 1 : 0;
  state_.showsCode = hasDiscoveredUnpaired();
  hadDiscoveredUnpaired_ = state_.showsCode;
  refresh();
  // A new anchor for each presentation: each clears the focus once.
  delete focusAnchor_;
  show();
  focusAnchor_ = new InitialSheetFocusAnchor(*this);
  raise();
  activateWindow();
  if (automatic) actions_.beginPairing();
}

void PairingSheet::done(int result) {
  const bool wasShown = isVisible();
  QDialog::done(result);
  if (!wasShown) return;
  actions_.endPairing();
  state_.automatic = false;
  emit dismissed();
}

void PairingSheet::render(const PairingSheetInput& input) {
  input_ = input;
  // In first-pairing mode, this computer's code shows once an unpaired
  // computer is discovered, and then stays.
  const bool discovered = hasDiscoveredUnpaired();
  if (discovered != hadDiscoveredUnpaired_) {
    hadDiscoveredUnpaired_ = discovered;
    if (state_.automatic && state_.step != 0 && state_.step != 2) state_.showsCode = state_.showsCode || discovered;
  }
  refresh();
}

void PairingSheet::showConfirmation() { setStep(2); }

void PairingSheet::setStep(int step) {
  state_.step = step;
  refresh();
}

// --- the person's actions ---

void PairingSheet::chooseRole(PairingRole role) {
  actions_.setPairingRole(role);
  // In first-pairing mode the offered PIN follows the role at once.
  if (state_.automatic && !input_.pairing.busy) actions_.beginPairing();
}

void PairingSheet::rowClicked(const Uuid& computer) {
  state_.peer = FirstPairingOnboarding::selectedPeer(state_.peer, computer);
  state_.showAddress = false;
  state_.pin.clear();
  refresh();
  if (state_.peer) {
    pinField_->setFocus();
  } else {
    pinField_->clearFocus();
  }
}

void PairingSheet::addressSectionToggled(bool expanded) {
  state_.showAddress = expanded;
  if (expanded) {
    state_.peer.reset();
    state_.pin.clear();
    pinField_->clearFocus();
  }
  refresh();
}

void PairingSheet::primaryPressed() {
  switch (state_.step) {
    case 0:
      setStep(1);
      actions_.beginPairing();
      return;
    case 2:
      reject();
      emit openWorkspaceRequested();
      return;
    default:
      if (canPair()) pair();
  }
}

void PairingSheet::pair() {
  acted_ = true;
  if (state_.showAddress) return actions_.pairWithAddress(state_.address, state_.pin);
  const auto& nearby = input_.pairing.nearby;
  const auto chosen = std::find_if(nearby.begin(), nearby.end(),
                                   [&](const auto& computer) { return state_.peer && computer.id == *state_.peer; });
  // The computer left discovery in the meantime: nothing happens.
  if (chosen == nearby.end()) return;
  actions_.pairWithNearby(*chosen, state_.pin);
}

// --- derived values ---

std::vector<PairingCoordinator::NearbyComputer> PairingSheet::unpairedNearby() const {
  std::vector<PairingCoordinator::NearbyComputer> unpaired;
  for (const auto& computer : input_.pairing.nearby) {
    if (!input_.paired.contains(computer.id)) unpaired.push_back(computer);
  }
  return unpaired;
}

bool PairingSheet::hasDiscoveredUnpaired() const {
  std::vector<Uuid> nearby;
  for (const auto& computer : input_.pairing.nearby) nearby.push_back(computer.id);
  return FirstPairingOnboarding::showsCode(false, nearby, input_.paired);
}

bool PairingSheet::canEnterPin() const {
  std::vector<Uuid> ids;
  for (const auto& computer : unpairedNearby()) ids.push_back(computer.id);
  return FirstPairingOnboarding::canEnterPIN(state_.peer, ids, state_.showAddress, state_.address);
}

bool PairingSheet::canPair() const { return !input_.pairing.busy && isSendablePin(state_.pin) && canEnterPin(); }

// --- rendering ---

void PairingSheet::refresh() {
  const int step = state_.step;
  const bool exchange = step != 0 && step != 2;
  preparation_->setVisible(step == 0);
  exchange_->setVisible(exchange);
  connected_->setVisible(step == 2);
  title_->setText(sheetText(step == 2 ? kConnectedTitle : kConnectTitle));
  rolePicker_->render(input_.pairing.role);
  blockedNote_->setVisible(input_.blocksIncomingControl);
  if (exchange) refreshExchange();
  refreshButtons();
}

void PairingSheet::refreshExchange() {
  const auto& pairing = input_.pairing;
  const bool busy = pairing.busy;
  const bool automatic = state_.automatic;
  manualHeading_->setVisible(!automatic);
  firstPairingHeading_->setVisible(automatic);
  welcome_->render(state_.showsCode);
  roleSection_->render(state_.roleExpanded);
  disclosedRolePicker_->render(pairing.role, !busy);

  const bool pinBoxShown = !automatic || state_.showsCode;
  pinBox_->setVisible(pinBoxShown);
  showCode_->setVisible(!pinBoxShown);
  newPinAlone_->setVisible(!pinBoxShown && !pairing.pin);
  newPin_->setEnabled(!busy);
  newPinAlone_->setEnabled(!busy);
  pinOwner_->setText(sheetText(kPinOwner, {input_.localName}));
  pinDigits_->setText(pairing.pin ? QString::fromStdString(*pairing.pin) : sheetText(kPinUnavailable));
  pinDigits_->setAccessibleName(pairing.pin ? spokenDigits(*pairing.pin) : sheetText(kPinUnavailable));

  hint_->setText(pairingHintText());
  const auto unpaired = unpairedNearby();
  nearby_->render(unpaired, state_.peer);
  nearby_->setVisible(!unpaired.empty());
  nearby_->setEnabled(!busy);
  noneNearby_->setVisible(unpaired.empty());

  addressSection_->render(state_.showAddress);
  addressSection_->header().setEnabled(!busy);
  std::string addresses;
  for (const auto& address : input_.localAddresses) addresses += (addresses.empty() ? "" : ", ") + address;
  ownAddresses_->setText(sheetText(kOwnAddresses, {addresses}));
  if (addressField_->text().toStdString() != state_.address) {
    const QSignalBlocker quiet(addressField_);
    addressField_->setText(QString::fromStdString(state_.address));
  }

  const bool entering = canEnterPin();
  const bool appears = entering && pinEntry_->isHidden();
  pinEntry_->setVisible(entering);
  if (appears) reveal(pinEntry_);
  if (pinField_->text().toStdString() != state_.pin) {
    const QSignalBlocker quiet(pinField_);
    pinField_->setText(QString::fromStdString(state_.pin));
  }
  const QString status = pairingStatusText(pairing);
  const bool newStatus = (acted_ || pairingStatusIsFailure(pairing)) && status != status_->text() &&
                         !pairingStatusIsHint(pairing);
  status_->setVisible(!pairingStatusIsHint(pairing));
  status_->setText(status);
  if (newStatus) reveal(status_);
}

void PairingSheet::reveal(QWidget* widget) {
  QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(widget)] {
    if (!shown || !shown->isVisible()) return;
    // A widget that just appeared has no place until the page and then the
    // scroll area have been laid out again (each asks the next in turn).
    for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    scroll_->ensureWidgetVisible(shown);
  });
}

void PairingSheet::refreshButtons() {
  const int step = state_.step;
  const bool exchange = step != 0 && step != 2;
  const bool busy = input_.pairing.busy;
  back_->setVisible(exchange && !state_.automatic);
  back_->setEnabled(!busy);
  cancelRequest_->setVisible(exchange);
  cancelRequest_->setEnabled(busy);
  const TextKey primary = step == 0 ? kContinue : step == 2 ? kOpenWorkspace : kPairComputer;
  primary_->setText(sheetText(primary));
  primary_->setAccessibleName(primary_->text());
  primary_->setEnabled(!exchange || canPair());
}

void PairingSheet::retranslate() {
  for (const auto& [label, english] : fixedTexts_) label->setText(sheetText(english));
  roleSection_->setTitle(sheetText(kRoleSection));
  showCode_->setText(sheetText(kShowCode));
  newPin_->setText(sheetText(kNewPin));
  newPinAlone_->setText(sheetText(kNewPin));
  pinBox_->setAccessibleName(sheetText(kPinGroup));
  addressSection_->setTitle(sheetText(kAddressSection));
  addressField_->setPlaceholderText(sheetText(kAddressPlaceholder));
  addressField_->setAccessibleName(sheetText(kAddressPlaceholder));
  pinEntryLabel_->setText(sheetText(kPinEntry));
  pinField_->setPlaceholderText(sheetText(kPinPlaceholder));
  pinField_->setAccessibleName(sheetText(kPinEntry));
  back_->setText(sheetText(kBack));
  cancelRequest_->setText(sheetText(kCancelRequest));
  close_->setText(sheetText(kClose));
  rolePicker_->retranslate();
  disclosedRolePicker_->retranslate();
  welcome_->retranslate();
  nearby_->retranslate();
  refresh();
}

}  // namespace quandrel
