// The arrangement editor as a person uses it: clicks, drags, keys and the
// context menu as synthetic Qt events, and the cells through the
// accessibility tree as assistive technology reads and presses them.

#include "app/qt/pages/arrangement_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <set>

#include "app/qt/pages/arrangement_editor.h"
#include "app/qt/pages/recorded_actions_test_support.h"
#include "app/qt/workspace_slices.h"

namespace quandrel::testing {
namespace {

using Occupant = ArrangementGrid::Occupant;

DevicePlacement cellAt(std::int64_t column, std::int64_t row) { return *DevicePlacement::make(column, row); }
Uuid computer(int n) { return *Uuid::fromString("10000000-0000-4000-8000-0000000000" + std::to_string(10 + n)); }

// The smallest grid (5 by 3) in a view 524 wide: cell i's centre.
constexpr int kWidth = 524;
constexpr std::size_t kThisComputer = 7;
constexpr std::size_t kRight = 8;        // Bravo's card
constexpr std::size_t kFarRight = 9;     // Charlie's card
constexpr std::size_t kLeft = 6;         // this computer's second display
constexpr std::size_t kBelowRight = 13;  // Bravo's further display
constexpr std::size_t kAboveLeft = 1;    // empty
constexpr std::size_t kBottomFarRight = 14;

// This computer with a second display on its left; Bravo (connected) on the
// right with a further display below it; Charlie far right.
ArrangementGrid sampleGrid() {
  ArrangementGrid grid;
  grid.localName = "Studio";
  grid.localDisplays = {{.id = "local", .name = "Panel", .builtIn = true, .bounds = {}, .column = 0, .row = 0},
                        {.id = "local:2", .name = "Wall", .builtIn = false, .bounds = {}, .column = -1, .row = 0}};
  grid.cards = {{computer(1), "Bravo", DevicePlacement::right, true, std::nullopt},
                {computer(2), "Charlie", DevicePlacement::farRight, false, std::string("Big Screen")}};
  grid.attachedDisplays = {{computer(1), "Bravo", DevicePlacement::bottomRight, std::nullopt}};
  return grid;
}

class ArrangementViewTest : public ::testing::Test {
protected:
  ArrangementViewTest() {
    view.resize(kWidth, 322);
    view.setGrid(sampleGrid(), std::nullopt);
    view.onSelect = [this](const std::optional<Uuid>& peer) { selections.push_back(peer); };
    view.onSelectLocal = [this](bool local) { locals.push_back(local); };
    view.onMove = [this](const Uuid& peer, DevicePlacement cell) { moves.emplace_back(peer, cell); };
  }

  QPointF centre(std::size_t index) const { return view.grid().rect(index, kWidth).center(); }
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
  }
  void drag(std::size_t from, QPointF to) {
    mouse(QEvent::MouseButtonPress, centre(from));
    mouse(QEvent::MouseMove, to);
    mouse(QEvent::MouseButtonRelease, to);
  }
  void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, code, modifiers);
    QCoreApplication::sendEvent(&view, &event);
  }
  QAccessibleInterface* cell(std::size_t index) {
    return QAccessible::queryAccessibleInterface(&view)->child(static_cast<int>(index));
  }
  void press(std::size_t index) {
    QAccessibleInterface* element = cell(index);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->actionInterface(), nullptr);
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  }
  void clear() {
    selections.clear();
    locals.clear();
    moves.clear();
  }

  ArrangementView view;
  std::vector<std::optional<Uuid>> selections;
  std::vector<bool> locals;
  std::vector<std::pair<Uuid, DevicePlacement>> moves;
};

TEST_F(ArrangementViewTest, AClickSelectsWhatTheCellHolds) {
  struct Case {
    const char* name;
    std::size_t cell;
    std::optional<Uuid> selected;
    bool local;
  };
  const Case cases[] = {
      {"this computer", kThisComputer, std::nullopt, true},
      {"a card", kRight, computer(1), false},
      {"a further display selects its owner", kBelowRight, computer(1), false},
      {"this computer's other display", kLeft, std::nullopt, false},
      {"an empty cell", kAboveLeft, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    mouse(QEvent::MouseButtonPress, centre(c.cell));
    mouse(QEvent::MouseButtonRelease, centre(c.cell));
    EXPECT_EQ(selections, std::vector<std::optional<Uuid>>{c.selected});
    EXPECT_EQ(locals, std::vector<bool>{c.local});
    EXPECT_EQ(view.selected(), c.selected);
    EXPECT_EQ(view.focusIndex(), c.cell);
    EXPECT_TRUE(moves.empty());
  }
}

TEST_F(ArrangementViewTest, ADraggedCardDropsOnAFreeOrAnotherComputersCellOnly) {
  struct Case {
    const char* name;
    QPointF to;
    std::optional<DevicePlacement> moved;
  };
  const QPointF start = centre(kRight);
  const Case cases[] = {
      {"moved 3 points only selects", start + QPointF(3, 0), std::nullopt},
      {"onto an empty cell", centre(kAboveLeft), DevicePlacement::topLeft},
      {"onto another card: the model swaps", centre(kFarRight), DevicePlacement::farRight},
      {"onto a further display's cell", centre(kBelowRight), DevicePlacement::bottomRight},
      {"onto this computer", centre(kThisComputer), std::nullopt},
      {"onto this computer's other display", centre(kLeft), std::nullopt},
      {"between the cells", QPointF(centre(kRight).x() + 50, start.y()), std::nullopt},
      {"above the grid", QPointF(start.x(), 5), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    drag(kRight, c.to);
    ASSERT_EQ(moves.size(), c.moved ? 1u : 0u);
    if (c.moved) {
      EXPECT_EQ(moves[0], std::make_pair(computer(1), *c.moved));
      EXPECT_EQ(view.focusIndex(), *view.grid().indexOf(c.moved));
    }
    EXPECT_EQ(selections, std::vector<std::optional<Uuid>>{computer(1)});
    EXPECT_EQ(view.destination(), std::nullopt) << "every release ends the drag";
  }
}

TEST_F(ArrangementViewTest, TheDropHighlightFollowsOnlyCellsACardCanTakeAndEscapeCancels) {
  mouse(QEvent::MouseButtonPress, centre(kRight));
  mouse(QEvent::MouseMove, centre(kAboveLeft));
  EXPECT_EQ(view.destination(), DevicePlacement::topLeft);
  mouse(QEvent::MouseMove, centre(kLeft));
  EXPECT_EQ(view.destination(), std::nullopt) << "this computer's display takes no card";
  mouse(QEvent::MouseMove, centre(kThisComputer));
  EXPECT_EQ(view.destination(), std::nullopt);
  mouse(QEvent::MouseMove, centre(kBottomFarRight));
  key(Qt::Key_Escape);
  EXPECT_EQ(view.destination(), std::nullopt);
  mouse(QEvent::MouseButtonRelease, centre(kBottomFarRight));
  EXPECT_TRUE(moves.empty()) << "the release after Escape moves nothing";
}

TEST_F(ArrangementViewTest, ArrowsMoveTheFocusWithinTheGridAndAltMovesTheSelectedComputer) {
  struct Step {
    const char* name;
    int key;
    bool alt;
    std::size_t focus;
    std::optional<DevicePlacement> moved;
  };
  // Bravo is selected (a click on its card puts the focus there).
  const Step steps[] = {
      {"right", Qt::Key_Right, false, kFarRight, std::nullopt},
      {"right from the last column stays", Qt::Key_Right, false, kFarRight, std::nullopt},
      {"down", Qt::Key_Down, false, kBottomFarRight, std::nullopt},
      {"down from the last row stays", Qt::Key_Down, false, kBottomFarRight, std::nullopt},
      {"Alt+left onto the further display's cell moves Bravo", Qt::Key_Left, true, kBelowRight,
       DevicePlacement::bottomRight},
      {"left", Qt::Key_Left, false, kBelowRight - 1, std::nullopt},
      {"Alt+up onto this computer's cell moves nobody", Qt::Key_Up, true, kThisComputer, std::nullopt},
      {"Alt+left onto this computer's display moves nobody", Qt::Key_Left, true, kLeft, std::nullopt},
      {"Alt+up onto an empty cell", Qt::Key_Up, true, kAboveLeft, DevicePlacement::topLeft},
      {"left", Qt::Key_Left, false, 0, std::nullopt},
      {"left from the first column stays", Qt::Key_Left, false, 0, std::nullopt},
      {"up from the first row stays", Qt::Key_Up, false, 0, std::nullopt},
  };

  mouse(QEvent::MouseButtonPress, centre(kRight));
  mouse(QEvent::MouseButtonRelease, centre(kRight));
  clear();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    moves.clear();
    key(step.key, step.alt ? Qt::AltModifier : Qt::NoModifier);
    EXPECT_EQ(view.focusIndex(), step.focus);
    ASSERT_EQ(moves.size(), step.moved ? 1u : 0u);
    if (step.moved) {
      EXPECT_EQ(moves[0], std::make_pair(computer(1), *step.moved));
    }
  }
  EXPECT_TRUE(selections.empty()) << "arrows alone choose nothing";
  key(Qt::Key_Return);
  EXPECT_EQ(selections, std::vector<std::optional<Uuid>>{std::nullopt}) << "Return on an empty cell clears";
  EXPECT_EQ(locals, std::vector<bool>{false});
}

TEST_F(ArrangementViewTest, ACardsContextMenuOffersEveryCellItCanTake) {
  ArrangementView plain;
  plain.resize(kWidth, 322);
  ArrangementGrid grid;
  grid.localName = "Studio";
  grid.cards = {{computer(1), "Bravo", DevicePlacement::right, true, std::nullopt}};
  grid.attachedDisplays = {{computer(1), "Bravo", DevicePlacement::farRight, std::nullopt}};
  plain.setGrid(grid, std::nullopt);
  std::vector<std::pair<Uuid, DevicePlacement>> moved;
  std::vector<std::optional<Uuid>> chosen;
  plain.onMove = [&](const Uuid& peer, DevicePlacement cell) { moved.emplace_back(peer, cell); };
  plain.onSelect = [&](const std::optional<Uuid>& peer) { chosen.push_back(peer); };

  for (const std::size_t none : {kThisComputer, kAboveLeft, kFarRight}) {
    EXPECT_EQ(plain.menuAt(plain.grid().rect(none, kWidth).center()), nullptr) << "cell " << none;
  }
  std::unique_ptr<QMenu> menu(plain.menuAt(plain.grid().rect(kRight, kWidth).center()));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(chosen, std::vector<std::optional<Uuid>>{computer(1)});
  const auto items = menu->actions();
  ASSERT_EQ(items.size(), 14);
  EXPECT_EQ(items[0]->text(), "Move above far left");
  EXPECT_EQ(items[7]->text(), "Move right");
  EXPECT_TRUE(items[7]->isChecked()) << "its own cell";
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](QAction* item) { return item->isChecked(); }), 1);
  EXPECT_EQ(items[13]->text(), "Move below far right");
  EXPECT_EQ(items[7]->data().toString(), "right");
  items[0]->trigger();
  EXPECT_EQ(moved, (std::vector<std::pair<Uuid, DevicePlacement>>{{computer(1), DevicePlacement::topFarLeft}}));
  EXPECT_EQ(plain.focusIndex(), 0u);
}

TEST_F(ArrangementViewTest, EveryCellIsANamedButtonOfTheArrangementGroup) {
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->role(), QAccessible::Grouping);
  EXPECT_EQ(grid->text(QAccessible::Name), "Workspace arrangement");
  ASSERT_EQ(grid->childCount(), 15);
  struct Case {
    std::size_t cell;
    QString name;
  };
  const Case cases[] = {
      {kThisComputer, "Studio, This computer"},
      {kLeft, "Wall, Studio, This computer"},
      {kRight, "Bravo, Right, Connected"},
      {kFarRight, "Big Screen, Charlie, Far right, Offline"},
      {kBelowRight, "Attached display, Bravo, Below right"},
      {kAboveLeft, "Above left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    QAccessibleInterface* element = cell(c.cell);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), c.name);
    EXPECT_EQ(element->parent(), grid);
    EXPECT_EQ(grid->indexOfChild(element), static_cast<int>(c.cell));
    EXPECT_EQ(element->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  }
  EXPECT_EQ(cell(kRight), cell(kRight)) << "elements are kept";

  ArrangementGrid plain;
  plain.localName = "Studio";
  view.setGrid(plain, std::nullopt);
  EXPECT_EQ(cell(kThisComputer)->text(QAccessible::Name), "Studio, This computer")
      << "no display: this computer's own cell";
}

TEST_F(ArrangementViewTest, AnAccessiblePressChoosesLikeAClickAndMovesTheSelectedComputerToAnEmptyCell) {
  press(kAboveLeft);
  EXPECT_TRUE(moves.empty()) << "nothing selected: an empty cell moves nobody";
  EXPECT_TRUE(selections.empty());

  press(kRight);
  EXPECT_EQ(selections, std::vector<std::optional<Uuid>>{computer(1)});
  press(kAboveLeft);
  EXPECT_EQ(moves, (std::vector<std::pair<Uuid, DevicePlacement>>{{computer(1), DevicePlacement::topLeft}}));
  EXPECT_EQ(view.focusIndex(), kAboveLeft);

  clear();
  press(kThisComputer);
  EXPECT_EQ(locals, std::vector<bool>{true});
  EXPECT_TRUE(moves.empty());

  // An element read before the grid shrank presses nothing.
  ArrangementGrid wide = sampleGrid();
  wide.cards[1].placement = cellAt(5, 0);
  view.setGrid(wide, computer(1));
  QAccessibleInterface* far = cell(view.grid().cells().size() - 1);
  view.setGrid(sampleGrid(), computer(1));
  clear();
  far->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(selections.empty());
}

// 32 paired computers in a row to the right: every card has its own cell and
// the editor scrolls to show them.
TEST(ArrangementEditorTest, ThirtyTwoComputersFitTheGridWithScrolling) {
  RecordedActions actions;
  ArrangementEditor editor(actions);
  editor.resize(700, 330);
  WorkspaceViewInput input;
  input.localName = "Studio";
  for (int i = 1; i <= 32; ++i) {
    const Uuid id = *Uuid::fromString("20000000-0000-4000-8000-0000000001" + std::to_string(10 + i));
    input.state.workspace.peers.emplace_back(id, "Computer " + std::to_string(i), Bytes{1}, false);
    input.placements.insert_or_assign(id, cellAt(i, 0));
  }
  editor.render(arrangementGridOf(input), std::nullopt);
  editor.show();
  QCoreApplication::processEvents();
  ArrangementView& view = editor.view();
  EXPECT_EQ(view.grid().columnRange(), (ArrangementGrid::Range{-2, 32}));
  EXPECT_EQ(view.width(), 35 * 100 + 24);
  EXPECT_GT(editor.horizontalScrollBar()->maximum(), 0);
  std::set<std::pair<std::int64_t, std::int64_t>> cells;
  for (const auto& card : view.grid().cards) cells.emplace(card.placement.column(), card.placement.row());
  EXPECT_EQ(cells.size(), 32u);
  const QString last = view.cellLabel(*view.grid().indexOf(cellAt(32, 0)));
  EXPECT_EQ(last, "Computer 32, Position 32, 0, Offline");

  // The keyboard walks to the far end and the editor follows.
  view.setFocus();
  for (int i = 0; i < 40; ++i) {
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &right);
  }
  const QRectF focused = view.grid().rect(view.focusIndex(), view.width());
  EXPECT_EQ(view.grid().cells()[view.focusIndex()], cellAt(32, -1)) << "the focus started in the top row";
  const QRect shown(QPoint(editor.horizontalScrollBar()->value(), editor.verticalScrollBar()->value()),
                    editor.viewport()->size());
  EXPECT_TRUE(shown.contains(focused.toRect())) << "the focused cell is scrolled into view";
  if (const char* folder = getenv("QUANDREL_SCREENSHOTS")) {
    editor.grab().save(QString::fromUtf8(folder) + "/arrangement-32-computers.png");
  }
}

TEST(ArrangementEditorTest, AMoveGoesToTheModelAndSelectsTheMovedComputer) {
  RecordedActions actions;
  ArrangementEditor editor(actions);
  editor.resize(700, 330);
  std::vector<std::string> chosen;
  QObject::connect(&editor, &ArrangementEditor::peerChosen,
                   [&](const Uuid& peer) { chosen.push_back(peer.toString()); });
  QObject::connect(&editor, &ArrangementEditor::thisComputerChosen, [&] { chosen.push_back("this"); });
  QObject::connect(&editor, &ArrangementEditor::nothingChosen, [&] { chosen.push_back("none"); });
  WorkspaceViewInput input;
  input.localName = "Studio";
  input.state.workspace.peers.emplace_back(computer(1), "Bravo", Bytes{1}, false);
  input.placements.insert_or_assign(computer(1), DevicePlacement::right);
  editor.render(arrangementGridOf(input), std::nullopt);
  ArrangementView& view = editor.view();
  view.selectCell(kThisComputer);
  view.selectCell(kAboveLeft);
  view.selectCell(kRight);
  view.onMove(computer(1), DevicePlacement::left);
  EXPECT_EQ(actions.take(), std::vector<std::string>{"moveDevice " + computer(1).toString() + " left"});
  EXPECT_EQ(chosen, (std::vector<std::string>{"this", "none", computer(1).toString(), computer(1).toString()}));
}

}  // namespace
}  // namespace quandrel::testing
