// The timed pointer hand-off session over a fake input tap, on virtual
// time: numbering, heartbeats, motion coalescing, and every way a session
// ends with its one "controlEnd".

#include "engine/pointer/pointer_handoff_experiment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/fake/fake_cursor_presentation.h"
#include "platform/fake/fake_input_tap.h"
#include "platform/fake/fake_permission_probe.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {
namespace {

using platform::NativeEvent;
using platform::NativeEventField;

constexpr DisplayPacket kSourceDisplay{0, 0, 1440, 900};
constexpr DisplayPacket kTargetDisplay{0, 0, 1920, 1080};

NativeEvent event(std::uint32_t type, double x = 0, double y = 0, std::int64_t dx = 0, std::int64_t dy = 0) {
  NativeEvent e(type);
  e.location = {x, y};
  e.setIntegerValue(NativeEventField::mouseDeltaX, dx);
  e.setIntegerValue(NativeEventField::mouseDeltaY, dy);
  return e;
}

class PointerHandoffExperimentTest : public ::testing::Test {
public:
  PointerHandoffExperimentTest() {
    permissions.setTrusted(true);
    experiment = PointerHandoffExperiment::make({
        .makeQueue = testing::ManualEngineQueue::factory(queue, *clock, idle),
        .mainQueue = main,
        .capture = {.tap = tap, .permissions = permissions, .cursor = cursor, .mainQueue = main},
        .send = [this](const Uuid& to, WireMessage message) { sent.emplace_back(to, std::move(message)); },
    });
    experiment->onActivated = [this] { events.push_back("activated"); };
    experiment->onReturned = [this] { events.push_back("returned"); };
    experiment->onStopped = [this] { events.push_back("stopped"); };
  }
  // A capture keeps itself until its tap loop ends: a session still running
  // is stopped, so the fake loop ends and nothing outlives the test.
  ~PointerHandoffExperimentTest() override {
    if (experiment) experiment->stop();
    settle();
  }
  void settle() {
    do clock->runDue();
    while (queue.drain() + main.drain() > 0);
  }
  // Time passes in steps of 1 ms, each followed by the work it made due,
  // so timers re-armed from the queue keep their period.
  void advance(double seconds) {
    const long steps = std::lround(seconds * 1000);
    for (long i = 0; i < steps; ++i) {
      clock->advance(0.001);
      settle();
    }
  }
  void start(const Uuid& id, std::optional<double> duration = std::nullopt, DisplayPacket target = kTargetDisplay) {
    experiment->start(peer, id, HandoffEdge::right, kSourceDisplay, target, duration, [this](bool running) {
      events.push_back(running ? "started" : "refused");
    });
    settle();
  }
  // The pointer crosses the right edge and is on the peer.
  void cross() {
    tap.deliver(event(NativeEvent::kMouseMoved, 1439.5, 450, 3, 0));
    settle();
  }
  void play(const NativeEvent& e) {
    tap.deliver(e);
    settle();
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> list;
    for (const auto& [to, message] : sent) list.push_back(message.kind);
    return list;
  }
  std::vector<WireMessage> inputs() const {
    std::vector<WireMessage> list;
    for (const auto& [to, message] : sent)
      if (message.kind == "controlInput") list.push_back(message);
    return list;
  }
  std::size_t count(std::string_view kind) const {
    const auto all = kinds();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), kind));
  }

  std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>(50);
  DrainableMainQueue queue;
  DrainableMainQueue main;
  SerialQueue idle{"test.idle"};
  platform::FakeInputTap tap{clock};
  platform::FakePermissionProbe permissions;
  std::shared_ptr<platform::FakeCursorPresentation> cursor = std::make_shared<platform::FakeCursorPresentation>();
  std::shared_ptr<PointerHandoffExperiment> experiment;
  std::vector<std::pair<Uuid, WireMessage>> sent;
  std::vector<std::string> events;
  Uuid peer = Uuid::random();
  Uuid lease = Uuid::random();
};

TEST_F(PointerHandoffExperimentTest, HeartbeatsAndInputShareOneNumberingFromTheStart) {
  start(lease);
  EXPECT_EQ(events, std::vector<std::string>{"started"});
  ASSERT_EQ(kinds(), std::vector<std::string>{"controlHeartbeat"});
  EXPECT_EQ(sent[0].second.sequence, 1u);
  cross();
  play(event(NativeEvent::kLeftMouseDown));
  for (int i = 0; i < 3; ++i) {
    experiment->acknowledged(peer, lease);
    advance(0.201);
  }
  EXPECT_EQ(kinds(), (std::vector<std::string>{"controlHeartbeat", "controlInput", "controlInput", "controlHeartbeat",
                                               "controlHeartbeat", "controlHeartbeat"}));
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].first, peer);
    EXPECT_EQ(sent[i].second.lease, lease);
    EXPECT_EQ(sent[i].second.sequence, i + 1);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"started", "activated"}));
}

TEST_F(PointerHandoffExperimentTest, MotionIsCoalescedAndNeverOvertakesADiscreteEvent) {
  start(lease);
  cross();                           // the crossing move: pending
  play(event(NativeEvent::kMouseMoved, 0, 0, 5, 0));
  play(event(NativeEvent::kMouseMoved, 0, 0, 5, 0));
  EXPECT_EQ(inputs().size(), 0u);
  advance(0.009);
  ASSERT_EQ(inputs().size(), 1u);
  EXPECT_EQ(inputs()[0].input->x, 14);  // (1 + 3) + 5 + 5

  play(event(NativeEvent::kMouseMoved, 0, 0, 1, 0));
  play(event(NativeEvent::kLeftMouseDown));
  ASSERT_EQ(inputs().size(), 3u);
  EXPECT_EQ(inputs()[1].input->type, NativeEvent::kMouseMoved);
  EXPECT_EQ(inputs()[2].input->type, NativeEvent::kLeftMouseDown);
  advance(0.009);
  EXPECT_EQ(inputs().size(), 3u);  // nothing left to flush
}

TEST_F(PointerHandoffExperimentTest, PendingMotionLeavesBeforeTheHeartbeat) {
  start(lease);
  cross();
  advance(0.009);
  experiment->acknowledged(peer, lease);
  advance(0.185);
  sent.clear();
  play(event(NativeEvent::kMouseMoved, 0, 0, 1, 0));  // its own flush would be due after the tick
  advance(0.007);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"controlInput", "controlHeartbeat"}));
}

TEST_F(PointerHandoffExperimentTest, ASecondStartOrUnusableRectanglesAreRefusedWithoutMessages) {
  start(lease, std::nullopt, {0, 0, 0, 1080});
  EXPECT_EQ(events, std::vector<std::string>{"refused"});
  EXPECT_TRUE(sent.empty());

  events.clear();
  start(lease);
  start(Uuid::random());
  EXPECT_EQ(events, (std::vector<std::string>{"started", "refused"}));
  experiment->acknowledged(peer, lease);
  advance(0.201);
  ASSERT_EQ(kinds(), (std::vector<std::string>{"controlHeartbeat", "controlHeartbeat"}));
  EXPECT_EQ(sent[1].second.sequence, 2u);
  EXPECT_EQ(sent[1].second.lease, lease);
}

TEST_F(PointerHandoffExperimentTest, WithoutAcknowledgementsTheSessionEndsAtSixTenthsOfASecond) {
  start(lease);
  experiment->acknowledged(peer, Uuid::random());  // another lease postpones nothing
  experiment->acknowledged(Uuid::random(), lease);
  advance(0.59);
  EXPECT_EQ(count("controlEnd"), 0u);
  advance(0.02);
  ASSERT_EQ(count("controlEnd"), 1u);
  const WireMessage& end = sent.back().second;
  EXPECT_EQ(end.kind, "controlEnd");
  EXPECT_EQ(end.lease, lease);
  EXPECT_FALSE(end.sequence);
  EXPECT_FALSE(end.input);
  EXPECT_EQ(count("controlHeartbeat"), 3u);
  EXPECT_EQ(events, (std::vector<std::string>{"started", "stopped"}));
  EXPECT_EQ(tap.runningCount(), 0);
}

TEST_F(PointerHandoffExperimentTest, ADurationEndsTheSessionEvenWhileThePeerAcknowledges) {
  start(lease, 2.0);
  for (int i = 0; i < 9; ++i) {
    experiment->acknowledged(peer, lease);
    advance(0.201);
  }
  EXPECT_EQ(count("controlEnd"), 0u);
  for (int i = 0; i < 2; ++i) {
    experiment->acknowledged(peer, lease);
    advance(0.201);
  }
  EXPECT_EQ(count("controlEnd"), 1u);
  EXPECT_EQ(events.back(), "stopped");
}

TEST_F(PointerHandoffExperimentTest, ANonFiniteOrNegativeDurationMeansNone) {
  for (double duration : {std::numeric_limits<double>::quiet_NaN(), -2.0}) {
    sent.clear();
    start(lease, duration);
    for (int i = 0; i < 10; ++i) {
      experiment->acknowledged(peer, lease);
      advance(0.2);
    }
    EXPECT_EQ(count("controlEnd"), 0u) << duration;
    experiment->stop();
    settle();
    EXPECT_EQ(count("controlEnd"), 1u) << duration;
  }
}

TEST_F(PointerHandoffExperimentTest, TheReturningPointerEndsTheSessionOnce) {
  start(lease);
  cross();
  play(event(NativeEvent::kMouseMoved, 0, 0, -10, 0));
  EXPECT_EQ(events, (std::vector<std::string>{"started", "activated", "returned", "stopped"}));
  EXPECT_EQ(count("controlEnd"), 1u);
  EXPECT_EQ(cursor->outstandingHides(), 0);
  advance(1);
  EXPECT_EQ(count("controlEnd"), 1u);
}

TEST_F(PointerHandoffExperimentTest, ACaptureThatCannotStartEndsTheSessionAfterTheCompletion) {
  tap.setInputState(platform::InputTap::InputState{.keysDown = {0}});
  start(lease);
  EXPECT_EQ(events, (std::vector<std::string>{"refused", "stopped"}));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"controlHeartbeat", "controlEnd"}));
}

TEST_F(PointerHandoffExperimentTest, AnInvalidCapturedEventEndsTheSessionWithoutBeingSent) {
  start(lease);
  cross();
  NativeEvent key(NativeEvent::kKeyDown);
  key.setIntegerValue(NativeEventField::keyboardKeycode, 300);
  play(key);
  EXPECT_EQ(count("controlInput"), 1u);  // the crossing move, flushed before the refused key
  EXPECT_EQ(kinds().back(), "controlEnd");
  EXPECT_EQ(events.back(), "stopped");
  EXPECT_EQ(cursor->outstandingHides(), 0);
}

TEST_F(PointerHandoffExperimentTest, DisconnectAndStopConcernOnlyTheRunningSession) {
  experiment->stop();
  experiment->disconnected(peer);
  settle();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(events.empty());

  start(lease);
  experiment->disconnected(Uuid::random());
  settle();
  EXPECT_EQ(count("controlEnd"), 0u);
  experiment->disconnected(peer);
  settle();
  EXPECT_EQ(count("controlEnd"), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"started", "stopped"}));
}

TEST_F(PointerHandoffExperimentTest, AnOldCaptureStoppingLateDoesNotEndANewSession) {
  start(lease);
  experiment->stop();
  queue.drain();  // finished on the queue; the old capture has not reported its stop yet
  const Uuid second = Uuid::random();
  start(second);
  experiment->acknowledged(peer, second);
  advance(0.2);
  EXPECT_EQ(count("controlEnd"), 1u);
  EXPECT_EQ(sent.back().second.lease, second);
  EXPECT_EQ(sent.back().second.kind, "controlHeartbeat");
}

TEST_F(PointerHandoffExperimentTest, ReleasingTheEngineStopsTheCaptureSilently) {
  start(lease);
  cross();
  const std::size_t before = sent.size();
  experiment.reset();
  settle();
  EXPECT_EQ(sent.size(), before);
  EXPECT_EQ(events, (std::vector<std::string>{"started", "activated"}));
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_TRUE(cursor->attached());
}

}  // namespace
}  // namespace quandrel
