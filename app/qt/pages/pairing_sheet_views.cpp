#include "app/qt/pages/pairing_sheet_views.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "app/qt/pages/page_text.h"
#include "engine/pairing/first_pairing_onboarding.h"

namespace quandrel {

namespace {

constexpr std::string_view kPairingViewsComment = "Pairing sheet";
constexpr TextKey kFoundTitle = "Another computer found";
constexpr TextKey kWelcomeTitle = "Welcome to Quandrel";
constexpr TextKey kCodeLine =
    "Open Start Pairing on the other computer and enter this code there. Keep this window open. You only need to "
    "enter a code once.";
constexpr TextKey kWelcomeLines[] = {
    "Use one keyboard and pointer across your computers. Let\u2019s connect your second computer.",
    "1. Install and open Quandrel on your second computer: in a checkout of Quandrel's source there, run "
    "scripts/run.",
    "2. Keep both computers on the same local network, with Quandrel's ports open in the firewall.",
    "3. The second computer will show a code. Select it below and enter that code here.",
};
constexpr TextKey kExpanded = "Expanded";
constexpr TextKey kCollapsed = "Collapsed";
// A nearby computer's system, as its advertisement gives the version.
constexpr TextKey kSystemVersion = "Linux %@";
constexpr int kDisclosureIndent = 24;
constexpr int kDisclosureRowHeight = 44;
constexpr int kNearbyRowHeight = 62;
constexpr int kNearbyRowSpacing = 3;
constexpr int kIdRole = Qt::UserRole;

QString viewsText(TextKey english, const std::vector<std::string>& values = {}) {
  return pageText(english, kPairingViewsComment, values);
}

QLabel* wrappingLabel() {
  auto* label = new QLabel;
  label->setWordWrap(true);
  return label;
}

// The accent colour at 15 % over the list's background.
QColor chosenRowColour(const QPalette& palette) {
  const QColor accent = palette.color(QPalette::Highlight);
  const QColor base = palette.color(QPalette::Base);
  const auto mix = [](int over, int under) { return static_cast<int>(0.15 * over + 0.85 * under); };
  return QColor(mix(accent.red(), base.red()), mix(accent.green(), base.green()), mix(accent.blue(), base.blue()));
}

}  // namespace

// --- the welcome header ---

FirstPairingWelcome::FirstPairingWelcome(QWidget* parent)
    : QWidget(parent), title_(new QLabel), codeLine_(wrappingLabel()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  QFont big = title_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.4);
  title_->setFont(big);
  title_->setWordWrap(true);
  column->addWidget(title_);
  column->addWidget(codeLine_);
  for (std::size_t i = 0; i < std::size(kWelcomeLines); ++i) {
    welcomeLines_.push_back(wrappingLabel());
    column->addWidget(welcomeLines_.back());
  }
  render(false);
  retranslate();
}

void FirstPairingWelcome::render(bool showsCode) {
  showsCode_ = showsCode;
  codeLine_->setVisible(showsCode);
  for (QLabel* line : welcomeLines_) line->setVisible(!showsCode);
  title_->setText(viewsText(showsCode ? kFoundTitle : kWelcomeTitle));
}

void FirstPairingWelcome::retranslate() {
  codeLine_->setText(viewsText(kCodeLine));
  for (std::size_t i = 0; i < welcomeLines_.size(); ++i) welcomeLines_[i]->setText(viewsText(kWelcomeLines[i]));
  render(showsCode_);
}

// --- the disclosure ---

PairingDisclosure::PairingDisclosure(QWidget* content, QWidget* parent)
    : QWidget(parent), header_(new QToolButton), content_(content) {
  header_->setAutoRaise(true);
  header_->setCursor(Qt::PointingHandCursor);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setMinimumHeight(kDisclosureRowHeight);
  header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(header_);
  auto* indented = new QHBoxLayout;
  indented->setContentsMargins(kDisclosureIndent, 0, 0, 0);
  indented->addWidget(content_);
  column->addLayout(indented);
  connect(header_, &QToolButton::clicked, this, [this] { emit toggled(!expanded_); });
  render(false);
}

void PairingDisclosure::setTitle(const QString& title) {
  header_->setAccessibleName(title);
  header_->setText(title);
}

void PairingDisclosure::render(bool expanded) {
  expanded_ = expanded;
  header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  header_->setAccessibleDescription(viewsText(expanded ? kExpanded : kCollapsed));
  content_->setVisible(expanded);
}

// --- the status line ---

PairingStatusView::PairingStatusView(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setForegroundRole(QPalette::PlaceholderText);
}

// --- the nearby list ---

PairingNearbyList::PairingNearbyList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::MultiSelection);
  setSpacing(kNearbyRowSpacing);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &PairingNearbyList::selectionChangedByPerson);
  setFixedHeight(static_cast<int>(FirstPairingOnboarding::nearbyListHeight(0)));
}

// A click, or a toggle through assistive technology, added or removed one
// row: that row is the one the person clicked. The list then shows the
// sheet's choice again (render).
void PairingNearbyList::selectionChangedByPerson(const QItemSelection& selected, const QItemSelection& deselected) {
  const QModelIndexList added = selected.indexes();
  const QModelIndexList removed = deselected.indexes();
  const QModelIndex clicked = !added.isEmpty() ? added.front() : !removed.isEmpty() ? removed.front() : QModelIndex();
  if (!clicked.isValid()) return;
  const auto id = Uuid::fromString(clicked.data(kIdRole).toString().toStdString());
  showChosen(chosen_);
  if (id) emit rowClicked(*id);
}

void PairingNearbyList::render(const std::vector<PairingCoordinator::NearbyComputer>& computers,
                               const std::optional<Uuid>& chosen) {
  setFixedHeight(static_cast<int>(FirstPairingOnboarding::nearbyListHeight(static_cast<int>(computers.size()))));
  const bool rebuilt = computers != shown_;
  if (!rebuilt && chosen == chosen_) return;
  const QSignalBlocker quiet(selectionModel());
  if (rebuilt) {
    shown_ = computers;
    clear();
    for (const auto& computer : computers) {
      auto* item = new QListWidgetItem(this);
      item->setData(Qt::AccessibleTextRole, peerLineText(computer.name));
      if (!computer.systemVersion.empty()) {
        item->setData(Qt::AccessibleDescriptionRole, viewsText(kSystemVersion, {computer.systemVersion}));
      }
      item->setData(kIdRole, QString::fromStdString(computer.id.toString()));
      item->setSizeHint(QSize(0, kNearbyRowHeight));
    }
  }
  chosen_ = chosen;
  // Replaced row widgets go later, so a click being handled keeps its row.
  for (int row = 0; row < count(); ++row)
    setItemWidget(item(row),
                  rowFor(shown_[static_cast<std::size_t>(row)], chosen == shown_[static_cast<std::size_t>(row)].id));
  showChosen(chosen);
}

void PairingNearbyList::showChosen(const std::optional<Uuid>& chosen) {
  const QSignalBlocker quiet(selectionModel());
  for (int row = 0; row < count(); ++row) {
    QListWidgetItem* entry = item(row);
    entry->setSelected(chosen && entry->data(kIdRole).toString().toStdString() == chosen->toString());
  }
}

void PairingNearbyList::retranslate() {
  const auto computers = shown_;
  shown_.clear();
  render(computers, chosen_);
}

QWidget* PairingNearbyList::rowFor(const PairingCoordinator::NearbyComputer& computer, bool chosen) const {
  auto* row = new QWidget;
  row->setAutoFillBackground(true);
  QPalette colours = row->palette();
  colours.setColor(QPalette::Window, chosen ? chosenRowColour(palette()) : palette().color(QPalette::Window));
  row->setPalette(colours);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 6, 12, 6);
  line->setSpacing(10);
  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(24, 24));
  line->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* name = new PeerTextLabel;
  name->setPeerText(computer.name);
  texts->addWidget(name);
  if (!computer.systemVersion.empty()) {
    auto* version = new QLabel(viewsText(kSystemVersion, {computer.systemVersion}));
    version->setTextFormat(Qt::PlainText);
    version->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(version);
  }
  line->addLayout(texts, 1);
  if (chosen) {
    auto* mark = new QLabel;
    mark->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(18, 18));
    line->addWidget(mark);
  }
  return row;
}

}  // namespace quandrel
