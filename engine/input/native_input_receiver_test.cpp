#include "engine/input/native_input_receiver.h"

#include <atomic>
#include <future>
#include <thread>

#include "engine/input/native_input_receiver_test_support.h"
#include "runtime/engine_queue.h"

namespace quandrel {
namespace {

using platform::NativeEvent;
using platform::NativeEventField;
using testing::ReceiverFixture;

class InputReceiverLeases : public ReceiverFixture {};

TEST_F(InputReceiverLeases, RefusesRequestsWithoutEpochAccessAuthorizationOrWhileBusy) {
  struct Case {
    const char* name;
    std::function<void(InputReceiverLeases&, Peer&)> arrange;
  };
  const Case cases[] = {
      {"never connected",
       [](InputReceiverLeases& t, Peer& p) {
         t.receiver->setAuthorization({p.id});
         t.settle();
       }},
      {"stale epoch",
       [](InputReceiverLeases& t, Peer& p) {
         t.connect({&p});
         p.epoch = Uuid::random();
       }},
      {"no posting permission",
       [](InputReceiverLeases& t, Peer& p) {
         t.connect({&p});
         t.permissions.setMayPostEvents(false);
       }},
      {"not trusted",
       [](InputReceiverLeases& t, Peer& p) {
         t.connect({&p});
         t.permissions.setTrusted(false);
       }},
      {"not authorized",
       [](InputReceiverLeases& t, Peer& p) {
         t.receiver->connected(p.id, p.epoch);
         t.settle();
       }},
      {"another peer active",
       [](InputReceiverLeases& t, Peer& p) {
         Peer other;
         t.connect({&p, &other});
         EXPECT_TRUE(t.begin(other));
       }},
  };
  for (const auto& c : cases) {
    remake(false);
    permissions.setAll(true);
    Peer peer;
    c.arrange(*this, peer);
    EXPECT_FALSE(begin(peer)) << c.name;
  }
}

TEST_F(InputReceiverLeases, AWorkspaceLeaseIsGrantedBesideAnActiveControllerWhoStaysActive) {
  Peer a, b;
  connect({&a, &b});
  ASSERT_TRUE(begin(a));
  ASSERT_TRUE(begin(b, true));
  input(a, key(NativeEvent::kKeyDown, 4));
  EXPECT_EQ(postedTypes(), std::vector<std::uint32_t>{NativeEvent::kKeyDown});
  // B is not active until its entry: its input is dropped.
  input(b, key(NativeEvent::kKeyDown, 5));
  EXPECT_EQ(poster.events().size(), 1u);
  EXPECT_TRUE(alive(b));
}

TEST_F(InputReceiverLeases, ARepeatedRequestKeepsTheLeaseAndANewIdentifierReplacesIt) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a));
  advance(0.5);
  ASSERT_TRUE(begin(a));
  EXPECT_TRUE(leaseEnded.empty());
  // The repeat did not re-time the lease: it expires 0.75 s after the grant.
  advance(0.3);
  EXPECT_EQ(leaseEnded.size(), 1u);

  const Uuid old = a.lease = Uuid::random();
  ASSERT_TRUE(begin(a));
  a.lease = Uuid::random();
  a.sequence = 0;
  ASSERT_TRUE(begin(a));
  ASSERT_EQ(leaseEnded.size(), 2u);
  EXPECT_EQ(leaseEnded.back(), std::make_pair(a.id, old));
  EXPECT_TRUE(alive(a));
}

TEST_F(InputReceiverLeases, TheWatchdogEndsEachLeaseAtItsDeadline) {
  Peer a, b;
  connect({&a, &b});
  ASSERT_TRUE(begin(a));
  ASSERT_TRUE(begin(b, true));
  advance(0.5);
  heartbeat(b);  // b's workspace lease, its pointer elsewhere: deadline 10.5 s
  advance(0.24);
  EXPECT_EQ(leaseEndedFor(a), 0);
  advance(0.02);  // past a's deadline, 0.75 s
  EXPECT_EQ(leaseEndedFor(a), 1);
  EXPECT_EQ(leaseEndedFor(b), 0);
  // One timer, set to b's deadline, not a period.
  EXPECT_EQ(clock.pendingCount(), 1u);
  advance(9.73);  // 10.49 s
  EXPECT_EQ(leaseEndedFor(b), 0);
  advance(0.02);  // past b's, 10.5 s
  EXPECT_EQ(leaseEndedFor(b), 1);
  // No lease, no watchdog.
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(InputReceiverLeases, WithdrawnPostingEndsALeaseAtItsNextMessageOrItsDeadline) {
  Peer a, b;
  connect({&a, &b});
  ASSERT_TRUE(begin(a));
  ASSERT_TRUE(begin(b, true));
  advance(0.2);
  permissions.setMayPostEvents(false);
  heartbeat(b);
  EXPECT_EQ(leaseEndedFor(b), 1);
  EXPECT_EQ(leaseEndedFor(a), 0);
  advance(0.56);  // past a's deadline: the watchdog finds the permission gone too
  EXPECT_EQ(leaseEndedFor(a), 1);
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(InputReceiverLeases, AnEndingLeaseLiftsHeldInputInTextOrder) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a));
  input(a, key(NativeEvent::kFlagsChanged, 56, 0x20000 | 0x2));
  input(a, key(NativeEvent::kKeyDown, 0, 0x20000 | 0x2));
  auto press = mouse(NativeEvent::kLeftMouseDown, 10, 20);
  press.flags = 0x20000 | 0x2;
  input(a, press);
  poster.clear();

  receiver->end(a.id, a.epoch, a.lease);
  settle();
  const auto events = poster.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, NativeEvent::kLeftMouseUp);
  EXPECT_EQ(events[0].location, (platform::NativePoint{10, 20}));
  EXPECT_EQ(events[1].type, NativeEvent::kKeyUp);
  EXPECT_EQ(events[1].integerValue(NativeEventField::keyboardKeycode), 0);
  EXPECT_EQ(events[1].flags, 0x20000u | 0x2);
  EXPECT_EQ(events[2].type, NativeEvent::kFlagsChanged);
  EXPECT_EQ(events[2].integerValue(NativeEventField::keyboardKeycode), 56);
  EXPECT_EQ(events[2].flags, 0u);
  for (const auto& event : events)
    EXPECT_EQ(event.integerValue(NativeEventField::sourceUserData), NativeEvent::kInjectedTag);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(leaseEnded, (std::vector<std::pair<Uuid, Uuid>>{{a.id, a.lease}}));
}

TEST_F(InputReceiverLeases, HeldInputIsLiftedWhenThePeerGoesAwayOrLosesAuthorization) {
  const std::function<void(InputReceiverLeases&, Peer&)> endings[] = {
      [](InputReceiverLeases& t, Peer& p) { t.receiver->disconnected(p.id); },
      [](InputReceiverLeases& t, Peer& p) { t.receiver->connected(p.id, Uuid::random()); },
      [](InputReceiverLeases& t, Peer&) { t.receiver->setAuthorization({}); },
      [](InputReceiverLeases& t, Peer&) { t.receiver->stop(false); },
      [](InputReceiverLeases& t, Peer&) { t.advance(1); },
  };
  for (std::size_t i = 0; i < std::size(endings); ++i) {
    remake(false);
    poster.clear();
    Peer a;
    connect({&a});
    ASSERT_TRUE(begin(a));
    input(a, key(NativeEvent::kKeyDown, 4));
    endings[i](*this, a);
    settle();
    EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{NativeEvent::kKeyDown, NativeEvent::kKeyUp})) << i;
  }
}

TEST_F(InputReceiverLeases, EndWithAForeignEpochOrLeaseChangesNothingButCompletes) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a));
  int completions = 0;
  receiver->end(a.id, Uuid::random(), a.lease, [&] { ++completions; });
  receiver->end(a.id, a.epoch, Uuid::random(), [&] { ++completions; });
  settle();
  EXPECT_EQ(completions, 2);
  EXPECT_TRUE(alive(a));
}

TEST_F(InputReceiverLeases, StopPreservingConnectionsKeepsEpochsForALaterGrant) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a));
  receiver->stop(true);
  settle();
  EXPECT_EQ(leaseEndedFor(a), 1);
  EXPECT_FALSE(begin(a));
  receiver->setAuthorization({a.id});
  a.sequence = 0;
  EXPECT_TRUE(begin(a));

  receiver->stop(false);
  receiver->setAuthorization({a.id});
  settle();
  EXPECT_FALSE(begin(a));
}

TEST_F(InputReceiverLeases, ReleasingActiveInputKeepsTheLeaseButEndsActivity) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a));
  input(a, mouse(NativeEvent::kRightMouseDown, 1, 1, 1));
  bool done = false;
  receiver->releaseActiveInput([&] { done = true; });
  settle();
  EXPECT_TRUE(done);
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{NativeEvent::kRightMouseDown, NativeEvent::kRightMouseUp}));
  EXPECT_TRUE(leaseEnded.empty());
  // Still leased (its input is accepted and keeps it alive), no longer active.
  input(a, key(NativeEvent::kKeyDown, 4));
  EXPECT_EQ(poster.events().size(), 2u);
  EXPECT_TRUE(alive(a));
}

// The ordered list holds 512 waiting messages; one more discards them all.
// Every peer that had messages among them loses its lease at once, so the
// keys it holds are lifted rather than left down until its watchdog fires.
TEST_F(InputReceiverLeases, AnOverflowRevokesEveryPeerWhoseMessagesWereDiscarded) {
  Peer a, b, c;
  connect({&a, &b, &c});
  ASSERT_TRUE(begin(a));
  ASSERT_TRUE(begin(b, true));
  ASSERT_TRUE(begin(c, true));
  input(a, key(NativeEvent::kKeyDown, 4));
  // A layout selection that does not finish holds the list.
  auto paused = route(a, WireCommand::controlHeartbeat);
  paused.keyboardLayoutID = "xkb:de";
  send(a, paused);
  ASSERT_EQ(selections.size(), 1u);
  poster.clear();

  for (int i = 0; i < 300; ++i) receiver->receive(a.id, route(a, WireCommand::controlHeartbeat));
  for (int i = 0; i < 212; ++i) receiver->receive(b.id, route(b, WireCommand::controlHeartbeat));
  settle();
  EXPECT_TRUE(leaseEnded.empty());
  receiver->receive(b.id, route(b, WireCommand::controlHeartbeat));
  settle();

  EXPECT_EQ(leaseEndedFor(a), 1);
  EXPECT_EQ(leaseEndedFor(b), 1);
  EXPECT_EQ(leaseEndedFor(c), 0);
  EXPECT_EQ(postedTypes(), std::vector<std::uint32_t>{NativeEvent::kKeyUp});
  // The late selection finds the lease gone: nothing is applied or reported.
  selections.front().completion(true);
  settle();
  EXPECT_TRUE(layoutResults.empty());
  EXPECT_EQ(heartbeats, 0);
  EXPECT_TRUE(alive(c));
}

TEST_F(InputReceiverLeases, NothingIsPostedOrReportedOnceReleased) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a));
  input(a, key(NativeEvent::kKeyDown, 4));
  receiver.reset();
  advance(2);
  EXPECT_EQ(poster.events().size(), 1u);
  EXPECT_TRUE(leaseEnded.empty());
}

// On real threads: a lane thread hands keys over while the receiver queue
// keeps getting other work, so some messages are applied on the lane's
// thread and some wait on the queue. Every one is posted once, in order (a
// message out of turn would break the numbering and end the lease).
TEST(NativeInputReceiverThreads, MessagesHandedOverBesideQueuedWorkKeepTheirOrder) {
  DrainableMainQueue main;
  auto cursor = std::make_shared<platform::FakeCursorControl>();
  platform::FakeEventPoster poster{cursor};
  platform::FakePermissionProbe permissions;
  auto receiver = NativeInputReceiver::make({
      .makeQueue = SerialEngineQueue::factory(),
      .mainQueue = main,
      .poster = poster,
      .permissions = permissions,
      .cursor = *cursor,
      .selectLayout = nullptr,
  });
  receiver->setCallbacks({});
  ReceiverFixture::Peer a;
  receiver->connected(a.id, a.epoch);
  receiver->setAuthorization({a.id});
  std::optional<bool> granted;
  receiver->begin(a.id, a.epoch, a.lease, false, {}, [&](bool g) { granted = g; });
  while (!granted) main.waitAndDrain(1);
  ASSERT_TRUE(*granted);

  constexpr int kKeys = 400;
  std::atomic<bool> sent{false};
  std::thread lane([&] {
    for (int i = 0; i < kKeys; ++i) {
      const auto type = i % 2 == 0 ? NativeEvent::kKeyDown : NativeEvent::kKeyUp;
      receiver->receive(a.id, WireMessage(WireCommand::controlInput, a.epoch, ++a.sequence,
                                          ReceiverFixture::key(type, static_cast<std::uint16_t>(i / 2 % 10)), a.lease));
    }
    sent = true;
  });
  while (!sent) receiver->setAuthorization({a.id});
  lane.join();
  std::promise<void> flushed;
  receiver->end(a.id, Uuid::random(), a.lease, [&] { flushed.set_value(); });
  flushed.get_future().wait();

  const auto events = poster.events();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(events[i].type, i % 2 == 0 ? NativeEvent::kKeyDown : NativeEvent::kKeyUp) << i;
    EXPECT_EQ(events[i].integerValue(platform::NativeEventField::keyboardKeycode), i / 2 % 10) << i;
  }
}

}  // namespace
}  // namespace quandrel
