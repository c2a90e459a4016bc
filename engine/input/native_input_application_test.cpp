#include "engine/input/native_input_receiver.h"
#include "engine/input/native_input_receiver_test_support.h"

namespace quandrel {
namespace {

using platform::NativeEvent;
using platform::NativeEventField;
using testing::ReceiverFixture;

class InputApplication : public ReceiverFixture {
public:
  void SetUp() override {
    connect({&a});
    ASSERT_TRUE(begin(a));
  }
  Peer a;
};

TEST_F(InputApplication, RefusalsThatEndTheLease) {
  struct Case {
    const char* name;
    std::function<WireMessage(InputApplication&)> message;
  };
  const Case cases[] = {
      {"sequence gap",
       [](InputApplication& t) {
         ++t.a.sequence;
         return t.route(t.a, WireCommand::controlInput, key(NativeEvent::kKeyDown, 4));
       }},
      {"key code out of range",
       [](InputApplication& t) { return t.route(t.a, WireCommand::controlInput, key(NativeEvent::kKeyDown, 300)); }},
      {"input without packet", [](InputApplication& t) { return t.route(t.a, WireCommand::controlInput); }},
      {"another kind", [](InputApplication& t) { return t.route(t.a, WireCommand::controlEnd); }},
      {"left button on a right-button event",
       [](InputApplication& t) {
         return t.route(t.a, WireCommand::controlInput, mouse(NativeEvent::kRightMouseDown, 0, 0, 0));
       }},
  };
  for (const auto& c : cases) {
    remake(false);
    poster.clear();
    leaseEnded.clear();
    a = Peer{};
    connect({&a});
    ASSERT_TRUE(begin(a));
    input(a, key(NativeEvent::kKeyDown, 7));
    send(a, c.message(*this));
    EXPECT_EQ(leaseEndedFor(a), 1) << c.name;
    // The held key is lifted with the lease.
    EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{NativeEvent::kKeyDown, NativeEvent::kKeyUp})) << c.name;
  }
}

TEST_F(InputApplication, MessagesOutsideTheLeaseAreIgnoredWithoutRevoking) {
  const std::function<void(WireMessage&)> spoilers[] = {
      [](WireMessage& m) { m.epoch = Uuid::random(); },
      [](WireMessage& m) { m.epoch.reset(); },
      [](WireMessage& m) { m.lease = Uuid::random(); },
      [](WireMessage& m) { m.sequence.reset(); },
  };
  for (const auto& spoil : spoilers) {
    auto message = route(a, WireCommand::controlInput, key(NativeEvent::kKeyDown, 4));
    --a.sequence;
    spoil(message);
    send(a, message);
  }
  EXPECT_TRUE(poster.events().empty());
  EXPECT_TRUE(leaseEnded.empty());
  EXPECT_TRUE(alive(a));
}

TEST_F(InputApplication, HeldInputBookkeepingDropsWhatItCannotAccount) {
  input(a, key(NativeEvent::kKeyDown, 4));
  input(a, key(NativeEvent::kKeyDown, 4));        // already held, not a repeat: dropped
  input(a, key(NativeEvent::kKeyDown, 4, 0, true));  // a repeat: posted with autorepeat cleared
  input(a, key(NativeEvent::kKeyUp, 5));          // not held: dropped, number used
  input(a, mouse(NativeEvent::kLeftMouseUp, 0, 0));  // not held: dropped
  input(a, key(NativeEvent::kKeyUp, 4));
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{NativeEvent::kKeyDown, NativeEvent::kKeyDown, NativeEvent::kKeyUp}));
  for (const auto& event : poster.events())
    EXPECT_EQ(event.integerValue(NativeEventField::keyboardAutorepeat), 0);
  EXPECT_TRUE(alive(a));
}

TEST_F(InputApplication, FlagsChangedRecordsModifiersByTheirDeviceBit) {
  struct Case {
    const char* name;
    std::uint16_t key;
    std::uint64_t flags;
    bool held;
  };
  const Case cases[] = {
      {"left shift with its device bit", 56, 0x20000 | 0x2, true},
      {"left shift flag without its device bit", 56, 0x20000 | 0x4, false},
      {"caps lock by its flag", 57, 0x10000, true},
      {"caps lock without its flag", 57, 0, false},
      {"function by its flag", 63, 0x800000, true},
  };
  for (const auto& c : cases) {
    remake(false);
    poster.clear();
    a = Peer{};
    connect({&a});
    ASSERT_TRUE(begin(a));
    input(a, key(NativeEvent::kFlagsChanged, c.key, c.flags));
    poster.clear();
    receiver->releaseActiveInput();
    settle();
    EXPECT_EQ(poster.events().size(), c.held ? 1u : 0u) << c.name;
  }
}

TEST_F(InputApplication, PointerDeltasComeFromPositionsOrThePacket) {
  cursor->setLocation({0, 0});
  auto still = mouse(NativeEvent::kMouseMoved, 0, 0);
  still.pointerDeltaX = -3.5;
  still.pointerDeltaY = 0.4;
  input(a, still);
  input(a, mouse(NativeEvent::kMouseMoved, 0, 0));
  input(a, mouse(NativeEvent::kMouseMoved, 10.5, -2.5));
  const auto events = poster.events();
  ASSERT_EQ(events.size(), 3u);
  auto deltas = [](const NativeEvent& e) {
    return std::make_pair(e.integerValue(NativeEventField::mouseDeltaX), e.integerValue(NativeEventField::mouseDeltaY));
  };
  using Deltas = std::pair<std::int64_t, std::int64_t>;
  EXPECT_EQ(deltas(events[0]), Deltas(-4, 0));
  EXPECT_EQ(deltas(events[1]), Deltas(0, 0));
  EXPECT_EQ(deltas(events[2]), Deltas(11, -3));
  EXPECT_EQ(pointerApplied.size(), 3u);
}

TEST_F(InputApplication, ScrollsTakeTheLastPointerPositionOnTheWorkspaceInstanceOnly) {
  input(a, mouse(NativeEvent::kMouseMoved, 40, 50));
  input(a, mouse(NativeEvent::kScrollWheel, 1, 2));
  EXPECT_EQ(poster.events().back().location, (platform::NativePoint{40, 50}));

  remake(true);
  poster.clear();
  a = Peer{};
  connect({&a});
  ASSERT_TRUE(begin(a));
  input(a, mouse(NativeEvent::kMouseMoved, 40, 50));
  input(a, mouse(NativeEvent::kScrollWheel, 1, 2));
  EXPECT_EQ(poster.events().back().location, (platform::NativePoint{1, 2}));
}

TEST_F(InputApplication, DragsNeedTheirButtonOnlyOnTheWindowScopedInstance) {
  input(a, mouse(NativeEvent::kLeftMouseDragged, 5, 5));
  EXPECT_EQ(poster.events().size(), 1u);

  remake(true);
  poster.clear();
  a = Peer{};
  connect({&a});
  ASSERT_TRUE(begin(a));
  input(a, mouse(NativeEvent::kLeftMouseDragged, 5, 5));
  EXPECT_TRUE(poster.events().empty());
  input(a, mouse(NativeEvent::kLeftMouseDown, 5, 5));
  input(a, mouse(NativeEvent::kLeftMouseDragged, 6, 6));
  EXPECT_EQ(poster.events().size(), 2u);
}

TEST_F(InputApplication, AppliedInputReportsItsTimesWhenAskedFor) {
  auto message = route(a, WireCommand::controlInput, key(NativeEvent::kKeyDown, 4));
  message.inputTiming = true;
  std::vector<std::pair<double, double>> times;
  // Work queued ahead (ending another lease: nothing) makes the message wait its turn.
  receiver->end(a.id, a.epoch, Uuid::random());
  receiver->receive(a.id, message, nullptr, nullptr, [&](double q, double ap) { times.emplace_back(q, ap); });
  clock.advance(0.002);
  settle();
  ASSERT_EQ(times.size(), 1u);
  EXPECT_NEAR(times[0].first, 2, 1e-6);
  EXPECT_EQ(times[0].second, 0);

  receiver->receive(a.id, route(a, WireCommand::controlInput, key(NativeEvent::kKeyUp, 4)), nullptr, nullptr,
                    [&](double q, double ap) { times.emplace_back(q, ap); });
  settle();
  EXPECT_EQ(times.size(), 1u);
}

// A message is applied by the thread that hands it over while the receiver
// is idle, and waits its turn behind work queued before it.
TEST_F(InputApplication, AppliesOnTheCallingThreadOnlyWhenNothingWaitsAhead) {
  receiver->receive(a.id, route(a, WireCommand::controlInput, key(NativeEvent::kKeyDown, 4)));
  EXPECT_EQ(postedTypes(), std::vector<std::uint32_t>{NativeEvent::kKeyDown});

  // The lease ends first, so the key that follows is never posted, and the
  // held key is lifted.
  receiver->end(a.id, a.epoch, a.lease);
  receiver->receive(a.id, route(a, WireCommand::controlInput, key(NativeEvent::kKeyDown, 5)));
  EXPECT_EQ(poster.events().size(), 1u);
  settle();
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{NativeEvent::kKeyDown, NativeEvent::kKeyUp}));
  EXPECT_EQ(leaseEndedFor(a), 1);

  // Handed over from the receiver's own work it queues rather than cutting in.
  connect({&a});
  a.lease = Uuid::random();
  a.sequence = 0;
  ASSERT_TRUE(begin(a));
  poster.clear();
  std::vector<std::size_t> postedWhenHandedOver;
  receiver->receive(a.id, route(a, WireCommand::controlHeartbeat), [&] {
    receiver->receive(a.id, route(a, WireCommand::controlInput, key(NativeEvent::kKeyDown, 6)));
    postedWhenHandedOver.push_back(poster.events().size());
  });
  settle();
  EXPECT_EQ(postedWhenHandedOver, std::vector<std::size_t>{0});
  EXPECT_EQ(postedTypes(), std::vector<std::uint32_t>{NativeEvent::kKeyDown});
}

// Only input that was posted reports how long it took: a dropped event or a
// revoked route applied nothing.
TEST_F(InputApplication, InputThatWasNotPostedReportsNoTimes) {
  struct Case {
    const char* name;
    InputPacket packet;
  };
  const Case cases[] = {
      {"key up of a key not held (dropped)", key(NativeEvent::kKeyUp, 9)},
      {"button up of a button not held (dropped)", mouse(NativeEvent::kLeftMouseUp, 1, 1)},
      {"key code out of range (revoked)", key(NativeEvent::kKeyDown, 300)},
  };
  for (const auto& c : cases) {
    remake(false);
    poster.clear();
    a = Peer{};
    connect({&a});
    ASSERT_TRUE(begin(a));
    auto message = route(a, WireCommand::controlInput, c.packet);
    message.inputTiming = true;
    int reports = 0;
    receiver->receive(a.id, message, nullptr, nullptr, [&](double, double) { ++reports; });
    settle();
    EXPECT_TRUE(poster.events().empty()) << c.name;
    EXPECT_EQ(reports, 0) << c.name;
  }
}

TEST_F(InputApplication, DeactivationLiftsHeldInputAndOnlyAdvancesOtherwise) {
  input(a, key(NativeEvent::kKeyDown, 4));
  send(a, route(a, WireCommand::controlDeactivate));
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{NativeEvent::kKeyDown, NativeEvent::kKeyUp}));
  EXPECT_TRUE(departed.empty());  // not a workspace lease
  // No longer active: a second deactivation and further input only use numbers.
  send(a, route(a, WireCommand::controlDeactivate));
  input(a, key(NativeEvent::kKeyDown, 4));
  EXPECT_EQ(poster.events().size(), 2u);
  EXPECT_TRUE(alive(a));
}

class MotionBatches : public InputApplication {
public:
  std::vector<WireMessage> moves(int count, double step) {
    std::vector<WireMessage> list;
    for (int i = 1; i <= count; ++i) list.push_back(route(a, WireCommand::controlInput, mouse(5, i * step, 0)));
    return list;
  }
};

TEST_F(MotionBatches, ARunOfMovesPostsOneEventWithSummedDeltas) {
  EXPECT_TRUE(receiver->receiveMotionBatch(a.id, moves(4, 2.5)));
  settle();
  const auto events = poster.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].location, (platform::NativePoint{10, 0}));
  // Each step of 2.5 points counts 3 (halves away from zero).
  EXPECT_EQ(events[0].integerValue(NativeEventField::mouseDeltaX), 12);
  EXPECT_EQ(pointerApplied.size(), 1u);
}

TEST_F(MotionBatches, RefusesListsOfTheWrongSizeOrShape) {
  const std::uint64_t start = a.sequence;
  EXPECT_FALSE(receiver->receiveMotionBatch(a.id, moves(1, 1)));
  a.sequence = start;
  EXPECT_FALSE(receiver->receiveMotionBatch(a.id, moves(129, 1)));
  a.sequence = start;
  auto list = moves(3, 1);
  list[2].input->flags = 0x20000;
  EXPECT_FALSE(receiver->receiveMotionBatch(a.id, list));
  a.sequence = start;
  list = moves(3, 1);
  list[1].inputTiming = true;
  EXPECT_FALSE(receiver->receiveMotionBatch(a.id, list));
  a.sequence = start;
  list = moves(3, 1);
  list[1].keyboardLayoutID = "xkb:us";
  EXPECT_FALSE(receiver->receiveMotionBatch(a.id, list));
  settle();
  EXPECT_TRUE(poster.events().empty());
}

TEST_F(MotionBatches, NothingIsPostedWhenAMessageOfTheBatchIsDropped) {
  receiver->releaseActiveInput();  // a is no longer active: every move is dropped
  settle();
  EXPECT_TRUE(receiver->receiveMotionBatch(a.id, moves(3, 1)));
  settle();
  EXPECT_TRUE(poster.events().empty());
  EXPECT_TRUE(alive(a));  // the numbers were used
}

}  // namespace
}  // namespace quandrel
