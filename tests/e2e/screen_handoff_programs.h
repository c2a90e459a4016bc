#pragma once

// Two installed programs side by side (b to the right of a) with a's screen
// hand-off for b set to "on", as the person picks it in the paired
// computer's settings: once the person's pointer is on b, a shows b's
// screen. What the remote screen tests and the glass-to-glass benchmark
// share.

#include <string>

#include "engine/settings/workspace_preferences_store.h"
#include "tests/e2e/screen_pattern.h"
#include "tests/e2e/side_by_side_programs.h"

namespace quandrel::testing {

class ScreenHandoffPrograms : public SideBySidePrograms {
protected:
  // The side's settings for `peer`: its screen shown whenever the pointer
  // is on it.
  static void showScreenOnHandoff(const ProgramSide& side, const Identity& peer) {
    const WorkspacePreferencesStore store(side.stateFolder());
    WorkspacePreferences preferences = store.load();
    const auto id = Uuid::fromString(peer.id);
    ASSERT_TRUE(id.has_value()) << peer.id;
    PeerPreferences rules = preferences.preferences(*id);
    rules.screenHandoffMode = ScreenHandoffMode::on;
    preferences.set(rules, *id);
    store.save(preferences);
  }

  // Both paired and side by side with a showing b's screen on hand-off, the
  // programs started and connected, and `pattern` raised in front of b's
  // program window, which opened over it.
  void startShowingB(Identity& ida, Identity& idb, PatternWindow& pattern) {
    ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb, [&] { showScreenOnHandoff(*a_, idb); }));
    pattern.raise();
  }

  // The person moves a's mouse back left until the pointer is on a again.
  void returnToA(const Identity& idb) {
    const int returns = a_->count(returned(idb.id));
    const bool back = waitUntil(
        [&] {
          a_->type({"mousemove_relative", "--", "-40", "0"});
          return a_->count(returned(idb.id)) > returns;
        },
        kDesktopPatience);
    ASSERT_TRUE(back) << "the pointer never came back to a\n" << logs();
  }
};

}  // namespace quandrel::testing
