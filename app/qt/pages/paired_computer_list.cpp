#include "app/qt/pages/paired_computer_list.h"

#include <QHeaderView>
#include <QSignalBlocker>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/peer_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kListComment = "Workspace page";
constexpr std::string_view kListName = "Computers";
constexpr std::string_view kComputerColumn = "Computer";
constexpr std::string_view kStatusColumn = "Status";
constexpr std::string_view kThisComputer = "This computer";
constexpr std::string_view kRowConnected = "Connected";
constexpr std::string_view kRowNotConnected = "Not connected";
constexpr int kRowPeerRole = Qt::UserRole;

QString listText(std::string_view english) { return pageText(english, kListComment); }

}  // namespace

PairedComputerList::PairedComputerList(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &PairedComputerList::selectionChangedByPerson);
  retranslate();
}

void PairedComputerList::render(const WorkspaceViewInput& input, const std::optional<Uuid>& peer, bool thisComputer) {
  std::vector<Row> rows{{std::nullopt, input.localName, true}};
  for (const auto& paired : input.state.workspace.peers) {
    rows.push_back({paired.id(), input.nameOf(paired), input.state.workspace.connected.contains(paired.id())});
  }
  const QSignalBlocker quiet(selectionModel());
  if (rows != rows_) {
    rows_ = rows;
    clear();
    for (const Row& row : rows_) {
      auto* item = new QTreeWidgetItem(this);
      item->setText(0, peerLineText(row.name));
      item->setToolTip(0, peerLineText(row.name));
      item->setText(1, listText(!row.peer ? kThisComputer : row.connected ? kRowConnected : kRowNotConnected));
      item->setData(0, kRowPeerRole, row.peer ? QString::fromStdString(row.peer->toString()) : QString());
    }
  }
  showSelection(peer, thisComputer);
}

void PairedComputerList::showSelection(const std::optional<Uuid>& peer, bool thisComputer) {
  const QSignalBlocker quiet(selectionModel());
  for (int index = 0; index < topLevelItemCount(); ++index) {
    const Row& row = rows_[static_cast<std::size_t>(index)];
    const bool selected = row.peer ? peer == row.peer : thisComputer && !peer;
    topLevelItem(index)->setSelected(selected);
  }
}

// The row the person just selected is the choice (assistive technology may
// select one without clearing the other); a selection left empty chooses
// nothing.
void PairedComputerList::selectionChangedByPerson(const QItemSelection& selected) {
  const QModelIndexList added = selected.indexes();
  if (added.isEmpty()) {
    if (selectedItems().isEmpty()) emit nothingChosen();
    return;
  }
  const QString id = added.front().siblingAtColumn(0).data(kRowPeerRole).toString();
  if (id.isEmpty()) return emit thisComputerChosen();
  if (const auto peer = Uuid::fromString(id.toStdString())) emit peerChosen(*peer);
}

void PairedComputerList::retranslate() {
  setHeaderLabels({listText(kComputerColumn), listText(kStatusColumn)});
  setAccessibleName(listText(kListName));
  rows_.clear();
}

}  // namespace quandrel
