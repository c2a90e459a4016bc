// Two installed programs, b's desktop with a window manager and the tests'
// own application on it: a's window lists the applications b may share,
// the test application among them by the name of its desktop entry, read
// through the accessibility tree; it leaves the list when it quits on b and
// comes back when it starts again; the programs' own windows and b's panel
// are never listed; and with b's screen sharing off for a, a lists nothing
// and b sends no catalogue.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/settings/workspace_preferences_store.h"
#include "tests/e2e/shared_apps_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::kEditorName;
using testing::kProgramPatience;
using testing::shown;
using testing::waitUntil;

class SharedAppsProgramIntegrationTest : public testing::SharedAppsPrograms {};

TEST_F(SharedAppsProgramIntegrationTest, AListsBsApplicationsAsTheyStartAndQuit) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  ASSERT_NO_FATAL_FAILURE(startEditor());
  ASSERT_NO_FATAL_FAILURE(startBoth(ida, idb));

  // b's own program window and its panel are on screen too: only the
  // application is offered.
  const bool listed = aLists({kEditorName});
  a_->screenshot("shared-apps");
  b_->screenshot("shared-apps");
  ASSERT_TRUE(listed) << shown(appsOnA()) << "\n" << logs();
  EXPECT_GT(b_->count("App catalogue sent peer=" + ida.id), 0);

  quitEditor();
  EXPECT_TRUE(aLists({})) << "the application that quit is still listed: " << shown(appsOnA()) << "\n" << logs();
  ASSERT_NO_FATAL_FAILURE(startEditor());
  EXPECT_TRUE(aLists({kEditorName})) << "the application that started again is missing: " << shown(appsOnA()) << "\n"
                                     << logs();
}

TEST_F(SharedAppsProgramIntegrationTest, WithoutScreenSharingForANothingIsListedAndNothingSent) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  {
    const WorkspacePreferencesStore store(b_->stateFolder());
    WorkspacePreferences preferences = store.load();
    const auto a = Uuid::fromString(ida.id);
    ASSERT_TRUE(a.has_value());
    PeerPreferences rules = preferences.preferences(*a);
    rules.shareScreen = false;
    preferences.set(rules, *a);
    store.save(preferences);
  }
  ASSERT_NO_FATAL_FAILURE(startEditor());
  ASSERT_NO_FATAL_FAILURE(startBoth(ida, idb));
  // a either does not ask (b's access record forbids it) or b refuses.
  ASSERT_TRUE(waitUntil(
      [&] {
        return a_->count("App catalogue not requested peer=" + idb.id) > 0 ||
               b_->count("App catalogue denied peer=" + ida.id) > 0;
      },
      kProgramPatience))
      << logs();
  // Long enough for a catalogue to have come, had one been sent, and for an
  // unanswered request to have timed out: a refusal is an answer, so no
  // advice to update replaces the advice to allow sharing.
  waitUntil([] { return false; }, std::chrono::milliseconds(6000));
  const auto names = appsOnA();
  a_->screenshot("no-shared-apps");
  EXPECT_TRUE(!names || names->empty()) << shown(names);
  EXPECT_EQ(b_->count("App catalogue sent"), 0) << logs();
}

}  // namespace
}  // namespace quandrel
