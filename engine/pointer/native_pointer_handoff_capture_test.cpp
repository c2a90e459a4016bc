// The hand-off edge capture on a fake input tap and virtual time: when it
// may start, the crossing, forwarding on the peer, the way back, the
// emergency chord and every other way it ends.

#include "engine/pointer/native_pointer_handoff_capture.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/pointer/pointer_test_support.h"
#include "platform/fake/fake_cursor_presentation.h"
#include "platform/fake/fake_input_tap.h"
#include "platform/fake/fake_permission_probe.h"

namespace quandrel {
namespace {

using platform::InputTap;
using platform::ModifierFlag;
using platform::NativeEvent;
using platform::NativeEventField;
using platform::NativePoint;
using Verdict = InputTap::Verdict;
using Call = platform::FakeCursorPresentation::Call;

constexpr DisplayPacket kSource{0, 0, 1440, 900};
constexpr DisplayPacket kTarget{100, 50, 1920, 1080};

using testing::mouseMove;

NativeEvent keyDown(std::uint16_t code, std::uint64_t flags = 0) {
  NativeEvent event(NativeEvent::kKeyDown);
  event.setIntegerValue(NativeEventField::keyboardKeycode, code);
  event.flags = flags;
  return event;
}

NativeEvent tagged(NativeEvent event, std::int64_t tag) {
  event.setIntegerValue(NativeEventField::sourceUserData, tag);
  return event;
}

class HandoffCaptureTest : public ::testing::Test {
protected:
  HandoffCaptureTest() { permissions.setTrusted(true); }
  // A capture keeps itself until its tap loop ends: captures still running
  // are stopped, so the fake loops end and nothing outlives the test.
  ~HandoffCaptureTest() override {
    for (const auto& weak : made_) {
      if (auto capture = weak.lock()) capture->stop();
    }
    settle();
  }

  std::shared_ptr<NativePointerHandoffCapture> make(std::optional<double> duration = std::nullopt) {
    auto capture = NativePointerHandoffCapture::make(
        {.tap = tap, .permissions = permissions, .cursor = cursor, .mainQueue = main,
         .secureInput = [this] { return secure; }},
        HandoffEdge::right, kSource, kTarget, duration);
    if (!capture) return nullptr;
    made_.push_back(capture);
    capture->onPacket = [this](const InputPacket& packet) { packets.push_back(packet); };
    capture->onActivated = [this] { events.push_back("activated"); };
    capture->onReturned = [this] { events.push_back("returned"); };
    capture->onStopped = [this] { events.push_back("stopped"); };
    return capture;
  }
  void settle() {
    do clock->runDue();
    while (main.drain() > 0);
  }
  // Starts `capture`; the answer, synchronous or after settling.
  std::optional<bool> start(NativePointerHandoffCapture& capture) {
    std::optional<bool> answer;
    capture.start([&answer](bool running) { answer = running; });
    settle();
    return answer;
  }
  // Crosses the right edge: the pointer ends on the peer at (4, 540).
  std::optional<Verdict> cross() {
    auto verdict = tap.deliver(mouseMove(1439.5, 450, 3, 0));
    settle();
    return verdict;
  }

  std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>(100);
  platform::FakeInputTap tap{clock};
  platform::FakePermissionProbe permissions;
  std::shared_ptr<platform::FakeCursorPresentation> cursor = std::make_shared<platform::FakeCursorPresentation>();
  DrainableMainQueue main;
  bool secure = false;
  std::vector<InputPacket> packets;
  std::vector<std::string> events;
  std::vector<std::weak_ptr<NativePointerHandoffCapture>> made_;
};

TEST_F(HandoffCaptureTest, RefusesUnusableRectangles) {
  auto tapServices = NativePointerHandoffCapture::Services{.tap = tap, .permissions = permissions, .cursor = cursor,
                                                           .mainQueue = main};
  EXPECT_FALSE(NativePointerHandoffCapture::make(tapServices, HandoffEdge::right, kSource, {0, 0, 0, 1080}, {}));
  EXPECT_FALSE(NativePointerHandoffCapture::make(tapServices, HandoffEdge::right, {0, 0, 1440, 200000}, kTarget, {}));
}

TEST_F(HandoffCaptureTest, StartIsRefusedAtOnceWhileInputIsHeldOrUntrusted) {
  struct Case {
    const char* name;
    InputTap::InputState held;
    bool trusted;
    bool secureInput;
    bool expected;
  };
  const std::vector<Case> cases{
      {"nothing held", {}, true, false, true},
      {"caps lock on does not count", {.flags = ModifierFlag::kAlphaShift}, true, false, true},
      {"shift held", {.flags = ModifierFlag::kShift}, true, false, false},
      {"function held", {.flags = ModifierFlag::kSecondaryFunction}, true, false, false},
      {"a key held", {.keysDown = {0}}, true, false, false},
      {"a mouse button held", {.buttonsDown = {0}}, true, false, false},
      {"not trusted", {}, false, false, false},
      {"secure input on", {}, true, true, false},
  };
  for (const auto& c : cases) {
    tap.setInputState(c.held);
    permissions.setTrusted(c.trusted);
    secure = c.secureInput;
    auto capture = make();
    std::optional<bool> answer;
    capture->start([&answer](bool running) { answer = running; });
    if (!c.expected) {
      EXPECT_EQ(answer, false) << c.name << ": refused synchronously";
    } else {
      EXPECT_EQ(answer, std::nullopt) << c.name;
      settle();
      EXPECT_EQ(answer, true) << c.name;
      capture->stop();
      settle();
    }
  }
  EXPECT_EQ(tap.startCount(), 2);
}

TEST_F(HandoffCaptureTest, RunsOnceOnly) {
  auto capture = make();
  ASSERT_EQ(start(*capture), true);
  EXPECT_EQ(start(*capture), false);
  capture->stop();
  settle();
  EXPECT_EQ(start(*capture), false);
  EXPECT_EQ(events, std::vector<std::string>{"stopped"});

  auto stoppedFirst = make();
  stoppedFirst->stop();
  EXPECT_EQ(start(*stoppedFirst), false);
}

TEST_F(HandoffCaptureTest, ATapThatCannotBeSetUpAnswersFalseAndReportsNoStop) {
  tap.refuseSetup(true);
  auto capture = make();
  EXPECT_EQ(start(*capture), false);
  tap.refuseSetup(false);
  tap.failStarts(platform::PlatformError::unavailable("no tap"));
  auto other = make();
  EXPECT_EQ(start(*other), false);
  EXPECT_TRUE(events.empty());
}

TEST_F(HandoffCaptureTest, OnlyAnOutwardMoveAtTheEdgeCrosses) {
  auto capture = make();
  ASSERT_EQ(start(*capture), true);
  EXPECT_EQ(tap.deliver(mouseMove(1439.5, 450, -3, 0)), Verdict::pass);                          // inward
  EXPECT_EQ(tap.deliver(mouseMove(1439.5, 450, 3, 0, NativeEvent::kLeftMouseDragged)), Verdict::pass);  // a drag
  EXPECT_EQ(tap.deliver(mouseMove(1000, 450, 3, 0)), Verdict::pass);                             // not at the edge
  EXPECT_EQ(tap.deliver(tagged(mouseMove(1439.5, 450, 3, 0), NativeEvent::kInjectedTag)), Verdict::pass);
  settle();
  EXPECT_TRUE(packets.empty());
  EXPECT_EQ(tap.mode(), InputTap::Mode::observe);

  EXPECT_EQ(cross(), Verdict::swallow);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].type, NativeEvent::kMouseMoved);
  EXPECT_EQ(packets[0].x, 104);  // the target's origin plus the entry point (1 + 3, 540)
  EXPECT_EQ(packets[0].y, 590);
  EXPECT_EQ(events, std::vector<std::string>{"activated"});
  EXPECT_EQ(tap.mode(), InputTap::Mode::swallow);
  EXPECT_EQ(cursor->outstandingHides(), 1);
  EXPECT_FALSE(cursor->attached());
}

TEST_F(HandoffCaptureTest, OnThePeerEveryEventIsForwardedAtTheRemotePointAndSwallowed) {
  auto capture = make();
  ASSERT_EQ(start(*capture), true);
  cross();
  EXPECT_EQ(tap.deliver(mouseMove(0, 0, 10, 20)), Verdict::swallow);
  EXPECT_EQ(tap.deliver(keyDown(0, ModifierFlag::kShift)), Verdict::swallow);
  EXPECT_EQ(tap.deliver(tagged(keyDown(1), NativeEvent::kInjectedTag)), Verdict::pass);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[1].x, 114);
  EXPECT_EQ(packets[1].y, 610);
  EXPECT_EQ(packets[2].type, NativeEvent::kKeyDown);
  EXPECT_EQ(packets[2].x, 114);
  EXPECT_EQ(packets[2].y, 610);
}

TEST_F(HandoffCaptureTest, MovingBackThroughTheFacingEdgeReturnsTheCursorAndEnds) {
  auto capture = make();
  ASSERT_EQ(start(*capture), true);
  cross();
  EXPECT_EQ(tap.deliver(mouseMove(0, 0, -10, 0)), Verdict::swallow);
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"activated", "returned", "stopped"}));
  EXPECT_EQ(packets.size(), 1u);  // the returning move is not forwarded
  auto calls = cursor->calls();
  ASSERT_FALSE(calls.empty());
  const auto lastWarp = std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) { return c.call == Call::warp; });
  ASSERT_NE(lastWarp, calls.rend());
  EXPECT_EQ(lastWarp->point, (NativePoint{1439, 450}));
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_TRUE(cursor->attached());
  EXPECT_EQ(tap.runningCount(), 0);
}

TEST_F(HandoffCaptureTest, TheEmergencyChordStopsInBothStatesAndIsSwallowed) {
  const std::uint64_t chord = ModifierFlag::kControl | ModifierFlag::kOption | ModifierFlag::kCommand;
  auto local = make();
  ASSERT_EQ(start(*local), true);
  EXPECT_EQ(tap.deliver(keyDown(53, chord | ModifierFlag::kShift)), Verdict::swallow);
  settle();
  EXPECT_EQ(events, std::vector<std::string>{"stopped"});

  events.clear();
  auto remote = make();
  ASSERT_EQ(start(*remote), true);
  cross();
  EXPECT_EQ(tap.deliver(keyDown(53, ModifierFlag::kControl | ModifierFlag::kOption)), Verdict::swallow);  // forwarded
  EXPECT_EQ(tap.deliver(keyDown(53, chord)), Verdict::swallow);
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"activated", "stopped"}));
  EXPECT_EQ(packets.size(), 2u);
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_TRUE(cursor->attached());
}

TEST_F(HandoffCaptureTest, StoppingOnThePeerPutsTheCursorBackBeforeTheStopIsReported) {
  auto capture = make();
  ASSERT_EQ(start(*capture), true);
  cross();
  capture->stop();
  clock->runDue();
  // The tear-down ran on the loop: the cursor is back before the main queue hears of it.
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_EQ(cursor->calls().back().call, Call::show);
  main.drain();
  EXPECT_EQ(events, (std::vector<std::string>{"activated", "stopped"}));
}

TEST_F(HandoffCaptureTest, TheOwnerLettingGoStillGivesTheCursorBack) {
  auto capture = make();
  ASSERT_EQ(start(*capture), true);
  cross();
  capture->stop();
  capture.reset();
  settle();
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_TRUE(cursor->attached());
}

TEST_F(HandoffCaptureTest, EndsByItselfWhenTheDurationRunsOutOrSecureInputTurnsOn) {
  auto timed = make(1.0);
  ASSERT_EQ(start(*timed), true);
  clock->advance(0.95);
  main.drain();
  EXPECT_TRUE(events.empty());
  clock->advance(0.1);  // the first watchdog tick at or after 1 s
  main.drain();
  EXPECT_EQ(events, std::vector<std::string>{"stopped"});

  events.clear();
  auto watched = make();
  ASSERT_EQ(start(*watched), true);
  secure = true;
  EXPECT_EQ(tap.deliver(mouseMove(1439.5, 450, 3, 0)), Verdict::pass);  // passes untouched from now on
  clock->advance(0.05);
  main.drain();
  EXPECT_EQ(events, std::vector<std::string>{"stopped"});
}

TEST_F(HandoffCaptureTest, ANonFiniteOrNegativeDurationMeansNone) {
  for (double duration : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
    events.clear();
    auto capture = make(duration);
    ASSERT_EQ(start(*capture), true) << duration;
    clock->advance(30);
    main.drain();
    EXPECT_TRUE(events.empty()) << duration;
    EXPECT_EQ(cross(), Verdict::swallow) << duration;
    capture->stop();
    settle();
  }
}

TEST_F(HandoffCaptureTest, LostTrustIsNoticedAtTheNextCheck) {
  auto capture = make();
  ASSERT_EQ(start(*capture), true);
  permissions.setTrusted(false);
  clock->advance(9.9);
  main.drain();
  EXPECT_TRUE(events.empty());
  clock->advance(0.15);
  main.drain();
  EXPECT_EQ(events, std::vector<std::string>{"stopped"});
}

TEST_F(HandoffCaptureTest, ARefusedCursorOrGrabStopsAndLetsTheMovePass) {
  cursor->failAssociate(false);
  auto capture = make();
  ASSERT_EQ(start(*capture), true);
  EXPECT_EQ(cross(), Verdict::pass);
  EXPECT_EQ(events, std::vector<std::string>{"stopped"});
  EXPECT_EQ(cursor->outstandingHides(), 0);

  cursor->failAssociate(std::nullopt);
  events.clear();
  tap.refuseModes(true);
  auto grabless = make();
  ASSERT_EQ(start(*grabless), true);
  EXPECT_EQ(cross(), Verdict::pass);
  EXPECT_EQ(events, std::vector<std::string>{"stopped"});
  EXPECT_TRUE(packets.empty());
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_TRUE(cursor->attached());
}

TEST_F(HandoffCaptureTest, ALocallyPlacedEventOnThePeerStopsInsteadOfBeingForwarded) {
  auto capture = make();
  ASSERT_EQ(start(*capture), true);
  cross();
  EXPECT_EQ(tap.deliver(tagged(mouseMove(0, 0, 5, 0), NativeEvent::kLocalTag)), Verdict::swallow);
  settle();
  EXPECT_EQ(packets.size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"activated", "stopped"}));
}

}  // namespace
}  // namespace quandrel
