#pragma once

// Two installed programs paired and arranged side by side (b to the right of
// a, as each one's workspace preferences place the other), with a's mouse
// and keyboard a person's own devices: what the pointer-crossing tests and
// the crossing benchmark share.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/settings/workspace_preferences_store.h"
#include "platform/linux/testing/x_display_test.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel::testing {

// Screens of both sides are 1280x800 (ProgramSide::startDesktop) unless a
// test sets another size.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
// How often crossToB brings a's pointer back near the edge to push again.
constexpr std::chrono::seconds kEdgeApproach{2};

// What a's workspace logs when the pointer enters and leaves b.
inline std::string entered(const std::string& peer) { return "Pointer entry confirmed peer=" + peer; }
inline std::string returned(const std::string& peer) { return "Pointer returned peer=" + peer; }

struct Position {
  int x = -1;
  int y = -1;
  bool operator==(const Position&) const = default;
};

// Where the display's pointer is, as QueryPointer tells any program.
inline Position pointerOf(const XClient& client) {
  auto* reply = xcb_query_pointer_reply(client.get(), xcb_query_pointer(client.get(), client.root()), nullptr);
  if (reply == nullptr) return {};
  const Position at{reply->root_x, reply->root_y};
  std::free(reply);
  return at;
}

// The person pushes the mouse of `side` (started with its own keyboard)
// against its right edge until the pointer is on `peer` (the side logs the
// confirmed entry), and moves it back a little to push again every
// kEdgeApproach. The side's mouse is the nested display's, which moves only
// while the outer pointer does: once pinned at the edge it makes no more
// motion, so an entry that did not complete (the peer answered too late, or
// the route was not ready yet) would never be tried again. An entry ends
// within 0.3 s, well before the pointer is moved back. False when the
// pointer never reached the peer within the patience.
inline bool pushAcrossRightEdge(const ProgramSide& side, const std::string& peer, int screenWidth) {
  const int entries = side.count(entered(peer));
  auto approached = std::chrono::steady_clock::time_point{};
  return waitUntil(
      [&] {
        if (std::chrono::steady_clock::now() - approached >= kEdgeApproach) {
          side.type({"mousemove", std::to_string(screenWidth - 40), "400"});
          approached = std::chrono::steady_clock::now();
        }
        side.type({"mousemove_relative", "--", "20", "0"});
        return side.count(entered(peer)) > entries;
      },
      kDesktopPatience);
}

class SideBySidePrograms : public PairedProgramsTest {
protected:
  // a's mouse and keyboard are a person's devices (not XTEST), so what the
  // person does on a is not taken for injected input.
  SideBySidePrograms() { typedOnA_ = true; }

  // Both displays `width` x `height`; from a test's constructor.
  void setScreenSize(int width, int height) {
    screenWidth_ = width;
    screen_ = std::to_string(width) + "x" + std::to_string(height);
  }
  int screenWidth_ = kScreenWidth;

  // The side's workspace preferences with `peer` in `cell` and the edge
  // that faces it, as the arrangement editor leaves them.
  static void place(const ProgramSide& side, const Identity& peer, DevicePlacement cell) {
    const WorkspacePreferencesStore store(side.stateFolder());
    WorkspacePreferences preferences = store.load();
    const auto id = Uuid::fromString(peer.id);
    ASSERT_TRUE(id.has_value()) << peer.id;
    PeerPreferences rules = preferences.preferences(*id);
    rules.placement = cell;
    rules.edge = cell.fallbackEdge();
    preferences.set(rules, *id);
    store.save(preferences);
  }

  // Both programs paired, b placed right of a, started and connected; a's
  // route to b is ready (a logs it). `beforeStart` changes the sides' files
  // once paired and placed, before the programs start.
  void startSideBySide(Identity& ida, Identity& idb, const std::function<void()>& beforeStart = {}) {
    ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
    ASSERT_NO_FATAL_FAILURE(place(*a_, idb, DevicePlacement::right));
    ASSERT_NO_FATAL_FAILURE(place(*b_, ida, DevicePlacement::left));
    if (beforeStart) {
      ASSERT_NO_FATAL_FAILURE(beforeStart());
    }
    a_->startProgram();
    b_->startProgram();
    ASSERT_TRUE(waitUntil([&] { return a_->count(ready(idb.id)) > 0 && b_->count(ready(ida.id)) > 0; },
                          kProgramPatience))
        << "the computers did not connect\n"
        << logs();
    ASSERT_TRUE(waitUntil([&] { return a_->count("Workspace input granted peer=" + idb.id) > 0; }, kProgramPatience))
        << "b never granted a's route\n"
        << logs();
  }

  // The person pushes a's mouse across its right edge until the pointer is
  // on b (pushAcrossRightEdge).
  void crossToB(const Identity& idb) {
    const bool crossed = pushAcrossRightEdge(*a_, idb.id, screenWidth_);
    if (!crossed) a_->screenshot("not-crossed");
    ASSERT_TRUE(crossed) << "the pointer never reached b\n" << logs();
  }
};

}  // namespace quandrel::testing
