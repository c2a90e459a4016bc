#include "engine/pointer/desktop_departure_presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/pointer/pointer_test_support.h"
#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using platform::FakePlatform;
using platform::PlatformError;

using testing::kPeerA;
using testing::kPeerB;

constexpr DesktopDeparturePolicy kHide{.hideCursor = true, .clearFocus = false};
constexpr DesktopDeparturePolicy kHideAndClear{.hideCursor = true, .clearFocus = true};
constexpr DesktopDeparturePolicy kClearOnly{.hideCursor = false, .clearFocus = true};

// Records every cursor and focus operation in order.
struct Screen {
  std::vector<std::string> calls;
  bool hideSucceeds = true;
  int hiddenCount = 0;

  DesktopDepartureState::Operations operations() {
    return {
        .hide =
            [this] {
              calls.push_back("hide");
              if (hideSucceeds) ++hiddenCount;
              return hideSucceeds;
            },
        .show =
            [this] {
              calls.push_back("show");
              --hiddenCount;
            },
        .clearFocus = [this] { calls.push_back("clearFocus"); },
    };
  }
};

class DesktopDeparturePresentationTest : public ::testing::Test {
protected:
  std::shared_ptr<DesktopDeparturePresentation> make(bool withActivity = true, bool withSession = true) {
    std::shared_ptr<platform::LocalActivity> activity;
    std::shared_ptr<platform::SessionEvents> session;
    if (withActivity) activity = std::move(*platform_.createLocalActivity(main_));
    if (withSession) session = std::move(*platform_.createSessionEvents(main_));
    auto made = std::make_shared<DesktopDeparturePresentation>(screen_.operations(), activity, session);
    made->onLocalActivity = [this] { ++localActivityCalls_; };
    return made;
  }
  int liveWatches() { return platform_.localActivity().liveWatchCount() + platform_.sessionEvents().liveWatchCount(); }

  DrainableMainQueue main_;
  FakePlatform platform_;
  Screen screen_;
  int localActivityCalls_ = 0;
  std::shared_ptr<DesktopDeparturePresentation> presentation_ = make();
};

TEST_F(DesktopDeparturePresentationTest, HidesAfterClearingFocusAndRestoresOnLocalActivity) {
  presentation_->leave(kPeerA, kHideAndClear);
  EXPECT_EQ(screen_.calls, (std::vector<std::string>{"clearFocus", "hide"}));
  EXPECT_TRUE(presentation_->state().hidden());
  EXPECT_EQ(liveWatches(), 2);

  platform_.localActivity().act();
  platform_.localActivity().act();  // a second event before the first is handled
  main_.drain();
  EXPECT_EQ(screen_.calls.back(), "show");
  EXPECT_EQ(screen_.hiddenCount, 0);
  EXPECT_EQ(localActivityCalls_, 1);
  EXPECT_FALSE(presentation_->state().peer());
  EXPECT_EQ(liveWatches(), 0);
}

TEST_F(DesktopDeparturePresentationTest, SleepAndSessionSwitchRestore) {
  for (auto notice : {&platform::FakeSessionEvents::sleep, &platform::FakeSessionEvents::resignActive}) {
    localActivityCalls_ = 0;
    presentation_->leave(kPeerA, kHide);
    (platform_.sessionEvents().*notice)();
    main_.drain();
    EXPECT_EQ(screen_.hiddenCount, 0);
    EXPECT_EQ(localActivityCalls_, 1);
    EXPECT_FALSE(presentation_->observing());
  }
}

TEST_F(DesktopDeparturePresentationTest, PoliciesWithoutHidingLeaveNothingWatched) {
  presentation_->leave(kPeerA, DesktopDeparturePolicy::legacy());
  EXPECT_TRUE(screen_.calls.empty());
  EXPECT_EQ(presentation_->state().peer(), kPeerA);
  EXPECT_EQ(liveWatches(), 0);

  presentation_->leave(kPeerB, kClearOnly);
  EXPECT_EQ(screen_.calls, std::vector<std::string>{"clearFocus"});
  EXPECT_EQ(presentation_->state().peer(), kPeerB);
  EXPECT_EQ(liveWatches(), 0);
  // Local activity is not watched in this state.
  EXPECT_EQ(platform_.localActivity().act(), 0);
}

TEST_F(DesktopDeparturePresentationTest, ANewDepartureUndoesTheEarlierOneFirst) {
  presentation_->leave(kPeerA, kHide);
  presentation_->leave(kPeerB, kHide);
  EXPECT_EQ(screen_.calls, (std::vector<std::string>{"hide", "show", "hide"}));
  EXPECT_EQ(presentation_->state().peer(), kPeerB);
  EXPECT_EQ(liveWatches(), 2);
}

TEST_F(DesktopDeparturePresentationTest, RestoreMatchesThePeerInForce) {
  presentation_->leave(kPeerA, kHide);
  presentation_->restore(kPeerB);
  EXPECT_TRUE(presentation_->state().hidden());
  presentation_->restore(kPeerA);
  EXPECT_FALSE(presentation_->state().hidden());
  EXPECT_EQ(liveWatches(), 0);

  presentation_->leave(kPeerA, kHide);
  presentation_->restore(std::nullopt);
  EXPECT_FALSE(presentation_->state().peer());
  EXPECT_EQ(screen_.hiddenCount, 0);
  EXPECT_EQ(localActivityCalls_, 0);
}

TEST_F(DesktopDeparturePresentationTest, PolicyChangeOnlyEndsHiding) {
  presentation_->policyChanged(kPeerA, kHide);
  EXPECT_FALSE(presentation_->state().peer());
  presentation_->leave(kPeerA, kHide);
  presentation_->policyChanged(kPeerA, kHideAndClear);
  EXPECT_TRUE(presentation_->state().hidden());
  presentation_->policyChanged(kPeerB, kClearOnly);
  EXPECT_TRUE(presentation_->state().hidden());
  presentation_->policyChanged(kPeerA, kClearOnly);
  EXPECT_FALSE(presentation_->state().hidden());
  EXPECT_EQ(std::count(screen_.calls.begin(), screen_.calls.end(), "clearFocus"), 0);
}

TEST_F(DesktopDeparturePresentationTest, StaleActivityDoesNotEndALaterDeparture) {
  presentation_->leave(kPeerA, kHide);
  platform_.localActivity().act();  // posted for the first departure
  presentation_->leave(kPeerB, kHide);
  main_.drain();
  EXPECT_TRUE(presentation_->state().hidden());
  EXPECT_EQ(presentation_->state().peer(), kPeerB);
  EXPECT_EQ(localActivityCalls_, 0);
}

TEST_F(DesktopDeparturePresentationTest, FailuresLeaveTheCursorVisibleAndStillClearFocus) {
  // Hiding refused: focus cleared, nothing watched.
  screen_.hideSucceeds = false;
  presentation_->leave(kPeerA, kHideAndClear);
  EXPECT_EQ(screen_.calls, (std::vector<std::string>{"clearFocus", "hide"}));
  EXPECT_EQ(presentation_->state().peer(), kPeerA);
  EXPECT_EQ(liveWatches(), 0);

  // Local activity cannot be watched: the cursor is not hidden at all.
  screen_ = {};
  platform_.localActivity().failWatches(PlatformError::failed("no display"));
  presentation_->leave(kPeerB, kHideAndClear);
  EXPECT_EQ(screen_.calls, std::vector<std::string>{"clearFocus"});
  EXPECT_EQ(presentation_->state().peer(), kPeerB);
  EXPECT_FALSE(presentation_->observing());
  EXPECT_EQ(liveWatches(), 0);
}

TEST_F(DesktopDeparturePresentationTest, WithoutSessionNoticesLocalActivityStillRestores) {
  platform_.sessionEvents().failWatches(PlatformError::unavailable("no logind"));
  presentation_->leave(kPeerA, kHide);
  EXPECT_TRUE(presentation_->state().hidden());
  platform_.localActivity().act();
  main_.drain();
  EXPECT_FALSE(presentation_->state().hidden());
  EXPECT_EQ(localActivityCalls_, 1);
}

TEST_F(DesktopDeparturePresentationTest, DestructionShowsTheCursorAndEndsWatching) {
  presentation_->leave(kPeerA, kHide);
  platform_.localActivity().act();
  presentation_.reset();
  main_.drain();
  EXPECT_EQ(screen_.hiddenCount, 0);
  EXPECT_EQ(liveWatches(), 0);
  EXPECT_EQ(localActivityCalls_, 0);
}

TEST_F(DesktopDeparturePresentationTest, SystemOperationsHideThroughThePresentationAndClearFocus) {
  std::shared_ptr<platform::CursorPresentation> cursor = std::move(*platform_.createCursorPresentation());
  std::shared_ptr<platform::KeyboardFocus> focus = std::move(*platform_.createKeyboardFocus());
  presentation_ = std::make_shared<DesktopDeparturePresentation>(
      DesktopDeparturePresentation::systemOperations(cursor, focus),
      std::move(*platform_.createLocalActivity(main_)), nullptr);
  presentation_->leave(kPeerA, kHideAndClear);
  EXPECT_TRUE(presentation_->state().hidden());
  EXPECT_EQ(platform_.cursorPresentation().outstandingHides(), 1);
  EXPECT_EQ(platform_.keyboardFocus().clearCount(), 1);
  presentation_->restore(kPeerA);
  EXPECT_EQ(platform_.cursorPresentation().outstandingHides(), 0);

  platform_.cursorPresentation().failHide(true);
  presentation_->leave(kPeerA, kHide);
  EXPECT_FALSE(presentation_->state().hidden());
  EXPECT_FALSE(presentation_->observing());

  // Without services nothing is hidden and nothing breaks.
  presentation_ = std::make_shared<DesktopDeparturePresentation>(
      DesktopDeparturePresentation::systemOperations(nullptr, nullptr),
      std::move(*platform_.createLocalActivity(main_)), nullptr);
  presentation_->leave(kPeerB, kHideAndClear);
  EXPECT_FALSE(presentation_->state().hidden());
  EXPECT_EQ(presentation_->state().peer(), kPeerB);
}

}  // namespace
}  // namespace quandrel
