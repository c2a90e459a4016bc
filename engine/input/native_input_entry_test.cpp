#include "engine/input/native_input_receiver.h"
#include "engine/input/native_input_receiver_test_support.h"

namespace quandrel {
namespace {

using platform::NativeEvent;
using testing::ReceiverFixture;

class WorkspaceEntries : public ReceiverFixture {
public:
  WorkspaceEntries() {
    entryHooks = true;
    remake(false);
  }
  WireMessage entry(Peer& peer, double x, double y) {
    auto message = route(peer, WireCommand::controlInput, mouse(NativeEvent::kMouseMoved, x, y));
    message.entry = token;
    return message;
  }
  // Lets every entry waiting on the owner proceed.
  void proceed() {
    auto waiting = std::move(continuations);
    continuations.clear();
    for (auto& continuation : waiting) continuation();
    settle();
  }
  Uuid token = Uuid::random();
};

TEST_F(WorkspaceEntries, AnEntryWaitsForTheOwnerActivatesAndIsAcknowledgedOnceItLands) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a, true));
  input(a, mouse(NativeEvent::kMouseMoved, 1, 1));  // not active, no entry: dropped
  send(a, entry(a, 100, 200));
  EXPECT_EQ(entered, std::vector<Uuid>{a.id});
  ASSERT_EQ(continuations.size(), 1u);
  // Later input waits behind the entry.
  input(a, key(NativeEvent::kKeyDown, 4));
  EXPECT_TRUE(poster.events().empty());

  proceed();
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{NativeEvent::kMouseMoved, NativeEvent::kKeyDown}));
  advance(NativeInputReceiver::kFirstEntryCheck + 0.001);
  EXPECT_EQ(entries, std::vector<Uuid>{token});
}

// A workspace lease lives 10 s after its last message while its peer's
// pointer is elsewhere, and only 0.75 s while the peer is the active
// controller, from its entry until it deactivates.
TEST_F(WorkspaceEntries, ALeaseLivesLongAtRestAndShortWhileItsPeerIsActive) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a, true));
  advance(9.9);
  heartbeat(a);  // a heartbeat every 4 s or so keeps it
  advance(9.9);
  EXPECT_EQ(leaseEndedFor(a), 0);

  send(a, entry(a, 100, 200));
  proceed();
  advance(0.7);
  EXPECT_EQ(leaseEndedFor(a), 0);
  heartbeat(a);
  advance(0.7);
  EXPECT_EQ(leaseEndedFor(a), 0);
  send(a, route(a, WireCommand::controlDeactivate));
  advance(9.9);  // at rest again
  EXPECT_EQ(leaseEndedFor(a), 0);
  heartbeat(a);
  send(a, entry(a, 100, 200));
  proceed();
  advance(0.76);  // active and silent past 0.75 s: revoked
  EXPECT_EQ(leaseEndedFor(a), 1);
}

TEST_F(WorkspaceEntries, AnEntryThatDoesNotLandIsPostedThreeTimesAndNotAcknowledged) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a, true));
  cursor->pin(platform::NativePoint{0, 0});
  send(a, entry(a, 100, 200));
  proceed();
  advance(0.1);
  EXPECT_EQ(poster.events().size(), 3u);
  EXPECT_TRUE(entries.empty());
}

TEST_F(WorkspaceEntries, TheLandingToleranceIsThreePoints) {
  for (double offset : {3.0, 3.01}) {
    Peer a;
    connect({&a});
    ASSERT_TRUE(begin(a, true));
    entries.clear();
    cursor->pin(platform::NativePoint{100 + offset, 200});
    send(a, entry(a, 100, 200));
    proceed();
    advance(0.1);
    EXPECT_EQ(entries.size(), offset <= 3 ? 1u : 0u) << offset;
  }
}

TEST_F(WorkspaceEntries, APointerEventBeforeTheCheckCancelsTheAcknowledgement) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a, true));
  send(a, entry(a, 100, 200));
  proceed();
  input(a, mouse(NativeEvent::kMouseMoved, 101, 200));
  advance(0.1);
  EXPECT_TRUE(entries.empty());
}

TEST_F(WorkspaceEntries, AnEntryTakesOverFromAnotherWorkspaceControllerAndLiftsItsInput) {
  Peer a, b;
  connect({&a, &b});
  ASSERT_TRUE(begin(a, true));
  ASSERT_TRUE(begin(b, true));
  send(a, entry(a, 1, 1));
  proceed();
  input(a, key(NativeEvent::kKeyDown, 4));
  send(b, entry(b, 2, 2));
  proceed();
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{NativeEvent::kMouseMoved, NativeEvent::kKeyDown,
                                                       NativeEvent::kKeyUp, NativeEvent::kMouseMoved}));
  // A keeps its lease but is no longer active.
  input(a, key(NativeEvent::kKeyDown, 5));
  EXPECT_EQ(poster.events().size(), 4u);
  EXPECT_TRUE(alive(a));
}

TEST_F(WorkspaceEntries, AnEntryWithASkippedNumberRunsNoHooksAndEndsTheLease) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a, true));
  ++a.sequence;
  send(a, entry(a, 1, 1));
  EXPECT_TRUE(entered.empty());
  EXPECT_TRUE(continuations.empty());
  EXPECT_EQ(leaseEndedFor(a), 1);
}

TEST_F(WorkspaceEntries, DepartureReportsThePolicyAskedForAndItsLaterChanges) {
  Peer a, b;
  connect({&a, &b});
  ASSERT_TRUE(begin(a, true, {.hideCursor = true, .clearFocus = false}));
  ASSERT_TRUE(begin(b));
  receiver->setDeparturePolicy({.hideCursor = false, .clearFocus = true}, b.id, b.epoch, b.lease);  // not workspace
  receiver->setDeparturePolicy({.hideCursor = false, .clearFocus = true}, a.id, Uuid::random(), a.lease);
  settle();
  EXPECT_TRUE(policyChanged.empty());

  receiver->releaseActiveInput();  // b steps aside so a's entry may activate it
  settle();
  send(a, entry(a, 1, 1));
  proceed();
  send(a, route(a, WireCommand::controlDeactivate));
  ASSERT_EQ(departed.size(), 1u);
  EXPECT_EQ(departed[0].second, (DesktopDeparturePolicy{.hideCursor = true, .clearFocus = false}));

  receiver->setDeparturePolicy({.hideCursor = false, .clearFocus = true}, a.id, a.epoch, a.lease);
  settle();
  ASSERT_EQ(policyChanged.size(), 1u);
  EXPECT_EQ(policyChanged[0].second, (DesktopDeparturePolicy{.hideCursor = false, .clearFocus = true}));
}

TEST_F(WorkspaceEntries, EveryEntrySelectsItsLayoutEvenWhenAlreadySelected) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a, true));
  for (int round = 0; round < 2; ++round) {
    auto message = entry(a, 10, 10);
    message.keyboardLayoutID = "xkb:de";
    send(a, message);
    proceed();
    ASSERT_EQ(selections.size(), 1u) << round;
    EXPECT_TRUE(poster.events().empty()) << round;
    auto selection = std::move(selections.back());
    selections.clear();
    selection.completion(true);
    settle();
    EXPECT_EQ(poster.events().size(), 1u) << round;
    send(a, route(a, WireCommand::controlDeactivate));
    poster.clear();
  }
  EXPECT_EQ(layoutResults, (std::vector<bool>{true, true}));
}

TEST_F(WorkspaceEntries, ARevokedLeaseIsNeverAcknowledged) {
  Peer a;
  connect({&a});
  ASSERT_TRUE(begin(a, true));
  send(a, entry(a, 100, 200));
  proceed();
  receiver->end(a.id, a.epoch, a.lease);
  advance(0.1);
  EXPECT_TRUE(entries.empty());
}

class LayoutDelivery : public ReceiverFixture {
public:
  void SetUp() override {
    connect({&a});
    ASSERT_TRUE(begin(a));
  }
  void heartbeatWith(const std::string& id) {
    auto message = route(a, WireCommand::controlHeartbeat);
    message.keyboardLayoutID = id;
    send(a, message);
  }
  void answer(bool applied) {
    auto selection = std::move(selections.back());
    selections.pop_back();
    selection.completion(applied && selection.stillWanted());
    settle();
  }
  Peer a;
};

TEST_F(LayoutDelivery, ANewLayoutPausesInputUntilSelectedAndIsThenSkipped) {
  heartbeatWith("xkb:de");
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(selections[0].id, "xkb:de");
  input(a, key(NativeEvent::kKeyDown, 4));
  EXPECT_TRUE(poster.events().empty());
  EXPECT_EQ(heartbeats, 0);

  answer(true);
  EXPECT_EQ(layoutResults, std::vector<bool>{true});
  EXPECT_EQ(heartbeats, 1);
  EXPECT_EQ(poster.events().size(), 1u);
  heartbeatWith("xkb:de");
  EXPECT_TRUE(selections.empty());
  EXPECT_EQ(heartbeats, 2);
}

TEST_F(LayoutDelivery, FailuresAreRetriedAfterABackOff) {
  heartbeatWith("xkb:xx");
  answer(false);
  EXPECT_EQ(layoutResults, std::vector<bool>{false});
  advance(0.05);
  heartbeatWith("xkb:xx");
  EXPECT_TRUE(selections.empty());
  advance(0.06);
  heartbeatWith("xkb:xx");
  ASSERT_EQ(selections.size(), 1u);
  answer(false);
  advance(0.15);
  heartbeatWith("xkb:xx");
  EXPECT_TRUE(selections.empty());
  advance(0.06);
  heartbeatWith("xkb:xx");
  EXPECT_EQ(selections.size(), 1u);
}

TEST_F(LayoutDelivery, InvalidIdentifiersAreNeverHandedToTheSelection) {
  for (const std::string& id : {std::string(), std::string("xkb:us\tx"), std::string(161, 'a'),
                               std::string("xkb:\xE2\x80\x8Bus")}) {
    heartbeatWith(id);
  }
  EXPECT_TRUE(selections.empty());
  EXPECT_EQ(heartbeats, 4);
}

TEST_F(LayoutDelivery, AMessageTheLeaseWouldRefuseSelectsNothing) {
  ++a.sequence;
  heartbeatWith("xkb:de");
  EXPECT_TRUE(selections.empty());
  EXPECT_EQ(leaseEndedFor(a), 1);
}

TEST_F(LayoutDelivery, ASelectionRequestPastItsLifetimeIsNoLongerWanted) {
  heartbeatWith("xkb:de");
  clock.advance(NativeInputReceiver::kLayoutSelectionLifetime);
  EXPECT_FALSE(selections.back().stillWanted());
}

TEST_F(LayoutDelivery, ReleasingActiveInputDuringASelectionUsesTheNumberForADeactivation) {
  input(a, key(NativeEvent::kKeyDown, 4));
  auto message = route(a, WireCommand::controlInput, key(NativeEvent::kKeyDown, 5));
  message.keyboardLayoutID = "xkb:de";
  send(a, message);
  ASSERT_EQ(selections.size(), 1u);
  receiver->releaseActiveInput();
  settle();
  EXPECT_FALSE(selections.back().stillWanted());
  answer(true);
  EXPECT_TRUE(layoutResults.empty());
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{NativeEvent::kKeyDown, NativeEvent::kKeyUp}));
  EXPECT_TRUE(alive(a));  // the waiting message's number was used
}

}  // namespace
}  // namespace quandrel
