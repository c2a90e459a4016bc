// Background cursor hiding: the process-wide claim count and the hide objects
// that take claims, on a recording switch and recording hide calls.

#include "engine/pointer/background_cursor_hide.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/pointer/cursor_visibility_guard.h"

namespace quandrel {
namespace {

// The switch and the display's hide and show, recorded in one log.
struct World {
  bool switchWorks = true;
  bool hideWorks = true;
  std::vector<std::string> log;
  int hidden = 0;

  BackgroundCursorAccess access{[this](bool on) {
    log.push_back(on ? "on" : "off");
    return switchWorks;
  }};

  BackgroundCursorHide make(bool fallback, bool prepared) {
    return BackgroundCursorHide(
        access, fallback, prepared,
        [this] {
          log.push_back("hide");
          hidden += hideWorks ? 1 : 0;
          return hideWorks;
        },
        [this] {
          log.push_back("show");
          --hidden;
        });
  }
};

TEST(BackgroundCursorAccess, SwitchesOnForTheFirstClaimAndOffAfterTheLast) {
  World world;
  {
    auto first = world.make(true, true);
    auto second = world.make(true, true);
    EXPECT_EQ(world.access.claims(), 2);
  }
  EXPECT_EQ(world.access.claims(), 0);
  EXPECT_EQ(world.log, (std::vector<std::string>{"on", "off"}));
}

TEST(BackgroundCursorAccess, TheProcessWideSwitchAlwaysSucceeds) {
  auto& access = BackgroundCursorAccess::shared();
  const int before = access.claims();
  EXPECT_TRUE(access.claim());
  EXPECT_EQ(access.claims(), before + 1);
  access.release();
  EXPECT_EQ(access.claims(), before);
}

TEST(BackgroundCursorHide, HidesAndShowsOnceWithTheClaimItsKindHolds) {
  struct Case {
    std::string name;
    bool fallback;
    bool prepared;
    bool switchWorks;
    bool hideWorks;
    bool hideAnswer;
    std::vector<std::string> logAfterHide;  // creation, hide() twice
    std::vector<std::string> logAfterShow;  // then show() twice and destruction
  };
  const std::vector<Case> cases{
      {"owner: claims at creation, keeps it until destroyed", true, true, true, true, true, {"on", "hide"},
       {"on", "hide", "show", "off"}},
      {"departure: claims only while hidden", false, false, true, true, true, {"on", "hide"},
       {"on", "hide", "show", "off"}},
      {"no background switch: the owner hides in the foreground", true, true, false, true, true,
       {"on", "on", "hide"}, {"on", "on", "hide", "show"}},
      {"no background switch: the departure hides nothing", false, false, false, true, false, {"on", "on"},
       {"on", "on"}},
      {"failed hide of a prepared object keeps the claim", true, true, true, false, false, {"on", "hide", "hide"},
       {"on", "hide", "hide", "off"}},
      {"failed hide of an unprepared object gives the claim back", false, false, true, false, false,
       {"on", "hide", "off", "on", "hide", "off"}, {"on", "hide", "off", "on", "hide", "off"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.switchWorks = c.switchWorks;
    world.hideWorks = c.hideWorks;
    {
      auto hide = world.make(c.fallback, c.prepared);
      EXPECT_EQ(hide.hide(), c.hideAnswer);
      EXPECT_EQ(hide.hide(), c.hideAnswer);
      EXPECT_EQ(world.log, c.logAfterHide);
      hide.show();
      hide.show();
    }
    EXPECT_EQ(world.log, c.logAfterShow);
    EXPECT_EQ(world.hidden, 0);
    EXPECT_EQ(world.access.claims(), 0);
  }
}

TEST(BackgroundCursorHide, TeardownShowsAHideStillOutstanding) {
  World world;
  {
    auto hide = world.make(false, false);
    ASSERT_TRUE(hide.hide());
    EXPECT_EQ(world.access.claims(), 1);
  }
  EXPECT_EQ(world.log, (std::vector<std::string>{"on", "hide", "show", "off"}));
  EXPECT_EQ(world.access.claims(), 0);
}

TEST(BackgroundCursorHide, AnotherUsersClaimKeepsTheSwitchOn) {
  World world;
  auto owner = world.make(true, true);
  {
    auto departure = world.make(false, false);
    ASSERT_TRUE(departure.hide());
    departure.show();
  }
  EXPECT_EQ(world.log, (std::vector<std::string>{"on", "hide", "show"}));
  EXPECT_EQ(world.access.claims(), 1);
}

TEST(CursorVisibilityGuard, CountsOneHideWhateverIsAcquired) {
  int hides = 0;
  int shows = 0;
  bool works = true;
  {
    CursorVisibilityGuard guard([&] { return works && ++hides > 0; }, [&] { ++shows; });
    EXPECT_TRUE(guard.acquire());
    EXPECT_TRUE(guard.acquire());
    guard.release();
    guard.release();
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(shows, 1);
    works = false;
    EXPECT_FALSE(guard.acquire());
    EXPECT_FALSE(guard.isActive());
    works = true;
    EXPECT_TRUE(guard.acquire());
  }
  EXPECT_EQ(hides, 2);
  EXPECT_EQ(shows, 2);
}

}  // namespace
}  // namespace quandrel
