// Two installed programs on two computers of a private link, paired with b
// to the right of a. The person at a moves b's card in the workspace
// window's display arrangement to the left of this computer: once by
// dragging it with a's own mouse, once through the accessibility tree as
// assistive technology does. a's preference file then keeps b on the left,
// b's keeps a on its right, and a's pointer crosses to b over a's left edge
// while the right edge no longer leads anywhere.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/settings/workspace_preferences_store.h"
#include "tests/e2e/side_by_side_programs.h"

namespace quandrel {
namespace {

using testing::AvahiNetwork;
using testing::entered;
using testing::Identity;
using testing::kDesktopPatience;
using testing::kProgramPatience;
using testing::kScreenWidth;
using testing::pointerOf;
using testing::Position;
using testing::ProgramSide;
using testing::waitUntil;
using testing::XClient;

// The empty cells' names on either side of this computer.
constexpr const char* kLeftCell = "Left";
constexpr const char* kRightCell = "Right";
// How long a's pointer is pushed against the edge that leads nowhere.
constexpr std::chrono::seconds kNoCrossingWatch{4};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

std::optional<Box> parseBox(const std::string& text) {
  std::istringstream in(text);
  Box box;
  if (!(in >> box.x >> box.y >> box.width >> box.height) || box.width <= 0 || box.height <= 0) return std::nullopt;
  return box;
}

// The cell `peer` is kept in by the side's preference file.
std::optional<DevicePlacement> savedPlacement(const ProgramSide& side, const Identity& peer) {
  const auto id = Uuid::fromString(peer.id);
  if (!id) return std::nullopt;
  return WorkspacePreferencesStore(side.stateFolder()).load().preferences(*id).placement;
}

class ArrangementProgramIntegrationTest : public testing::SideBySidePrograms {
protected:
  // Waits for a's cell named `cell` (with `part`, the cell naming it among
  // its parts) and tells where it is on a's screen.
  std::optional<Box> cellOnA(const std::string& cell, bool part = false) {
    std::optional<Box> box;
    waitUntil([&] { return (box = parseBox(arrangementCell(*a_, "where", cell, part))).has_value(); },
              kProgramPatience);
    return box;
  }

  // Presses a's cell as assistive technology does, until it takes the press.
  bool pressOnA(const std::string& cell, bool part = false) {
    return waitUntil([&] { return arrangementCell(*a_, "press", cell, part) == "pressed"; }, kProgramPatience);
  }

  // Both preference files agree that b sits left of a.
  void expectSavedLeftOfA(const Identity& ida, const Identity& idb) {
    EXPECT_TRUE(waitUntil([&] { return savedPlacement(*a_, idb) == DevicePlacement::left; }, kProgramPatience))
        << "a keeps b at " << (savedPlacement(*a_, idb) ? savedPlacement(*a_, idb)->rawValue() : "(none)") << "\n"
        << logs();
    EXPECT_TRUE(waitUntil([&] { return savedPlacement(*b_, ida) == DevicePlacement::right; }, kProgramPatience))
        << "b keeps a at " << (savedPlacement(*b_, ida) ? savedPlacement(*b_, ida)->rawValue() : "(none)") << "\n"
        << logs();
    // b's own arrangement shows a on its right.
    const std::string onB = std::string(AvahiNetwork::kLocalHostName) + ", " + kRightCell + ", Connected";
    EXPECT_TRUE(waitUntil(
        [&] { return b_->windowText(std::filesystem::path(testing::kWindowReader)).find(onB) != std::string::npos; },
        kProgramPatience))
        << "b does not show a on its right\n"
        << b_->windowText(std::filesystem::path(testing::kWindowReader));
    b_->screenshot("arrangement-mirrored");
  }

  // a's pointer pushed against a's right edge stays on a; pushed against
  // its left edge it enters b, and b's pointer moves.
  void expectCrossingOnTheLeftOnly(const Identity& idb) {
    XClient onB(b_->display());
    ASSERT_TRUE(onB.ok()) << "b's display cannot be observed";
    const int entries = a_->count(entered(idb.id));
    a_->type({"mousemove", std::to_string(kScreenWidth - 40), "400"});
    const auto until = std::chrono::steady_clock::now() + kNoCrossingWatch;
    while (std::chrono::steady_clock::now() < until) {
      a_->type({"mousemove_relative", "--", "20", "0"});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(a_->count(entered(idb.id)), entries) << "the right edge still leads to b\n" << logs();

    const Position before = pointerOf(onB);
    a_->type({"mousemove", "40", "400"});
    const bool crossed = waitUntil(
        [&] {
          a_->type({"mousemove_relative", "--", "-20", "0"});
          return a_->count(entered(idb.id)) > entries;
        },
        kDesktopPatience);
    EXPECT_TRUE(crossed) << "the pointer never crossed a's left edge\n" << logs();
    if (!crossed) return;
    EXPECT_TRUE(waitUntil(
        [&] {
          a_->type({"mousemove_relative", "--", "-15", "10"});
          return !(pointerOf(onB) == before);
        },
        kDesktopPatience))
        << "b's pointer did not follow a's mouse\n"
        << logs();
    a_->type({"key", "super+alt+ctrl+Escape"});
  }

  // Both programs started with b right of a, each showing the other by
  // its host name.
  void start(Identity& ida, Identity& idb) {
    ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb));
    ASSERT_TRUE(cellOnA(AvahiNetwork::kPeerHostName, true).has_value())
        << "a's arrangement never showed b\n"
        << a_->windowText(std::filesystem::path(testing::kWindowReader)) << logs();
    ASSERT_TRUE(cellOnA(kLeftCell).has_value()) << "a's left cell is not empty";
  }
};

TEST_F(ArrangementProgramIntegrationTest, DraggingTheCardWithTheMouseMovesTheComputerToTheLeft) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(start(ida, idb));
  a_->screenshot("arrangement-before");
  const auto card = cellOnA(AvahiNetwork::kPeerHostName, true);
  const auto left = cellOnA(kLeftCell);
  ASSERT_TRUE(card && left);

  // The person presses on b's card, drags it across this computer's cell
  // and lets go over the empty cell on the left.
  a_->type({"mousemove", std::to_string(card->centreX()), std::to_string(card->centreY())});
  a_->type({"mousedown", "1"});
  constexpr int kSteps = 8;
  for (int step = 1; step <= kSteps; ++step) {
    const int x = card->centreX() + (left->centreX() - card->centreX()) * step / kSteps;
    a_->type({"mousemove", std::to_string(x), std::to_string(card->centreY())});
  }
  a_->screenshot("arrangement-dragging");
  a_->type({"mouseup", "1"});

  ASSERT_NO_FATAL_FAILURE(expectSavedLeftOfA(ida, idb));
  EXPECT_TRUE(cellOnA(kRightCell).has_value()) << "the right cell is not empty now";
  a_->type({"mousemove", "640", "780"});
  a_->screenshot("arrangement-after");
  ASSERT_NO_FATAL_FAILURE(expectCrossingOnTheLeftOnly(idb));
}

TEST_F(ArrangementProgramIntegrationTest, AssistiveTechnologyMovesTheComputerToTheLeftByPressingCells) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(start(ida, idb));
  // Pressing b's card selects it; pressing the empty cell on the left moves
  // it there.
  ASSERT_TRUE(pressOnA(AvahiNetwork::kPeerHostName, true)) << logs();
  ASSERT_TRUE(pressOnA(kLeftCell)) << logs();
  ASSERT_NO_FATAL_FAILURE(expectSavedLeftOfA(ida, idb));
  EXPECT_TRUE(cellOnA(kRightCell).has_value()) << "the right cell is not empty now";
  a_->screenshot("arrangement-pressed");
  ASSERT_NO_FATAL_FAILURE(expectCrossingOnTheLeftOnly(idb));
}

}  // namespace
}  // namespace quandrel
