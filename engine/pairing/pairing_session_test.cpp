// Pairing sessions as the coordinator runs them: two coordinators, or one
// against a scripted peer, on the fake network and virtual time.

#include <gtest/gtest.h>

#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_test_support.h"

namespace quandrel {
namespace {

using testing::FakePeer;
using testing::FakeWorld;
using testing::Harness;
using testing::statusEvent;
using Packet = PairingPacket;
using S = PairingStatus;

constexpr IPv4Address kResponderAddress{{10, 0, 0, 2}};
constexpr IPv4Address kInitiatorAddress{{10, 0, 0, 3}};
using testing::kPeerAddress;

class TwoCoordinators : public ::testing::Test {
protected:
  TwoCoordinators() {
    responder.start();
    initiator.start();
  }

  // The initiator types `pin` for the responder (expected: the responder's id).
  void pair(const std::string& pin) {
    initiator.coordinator->pair(responder.endpoint(), responder.id(), pin);
    world.settle();
  }
  // The initiator's connection to the responder.
  std::shared_ptr<net::FakeConnection> outgoing() { return initiator.fake->outgoing().back(); }

  FakeWorld world;
  Harness responder{world, kResponderAddress, {.name = "Responder", .identity = 0}};
  Harness initiator{world, kInitiatorAddress, {.name = "Initiator", .identity = 1}};
};

TEST_F(TwoCoordinators, PairWithTheRightPINHandsEachTheOthersValidCardAndCompletesBoth) {
  const std::string pin = responder.beginWindow(PairingRole::primary);
  initiator.beginWindow(PairingRole::secondary);
  pair(pin);

  ASSERT_EQ(responder.cards.size(), 1u);
  ASSERT_EQ(initiator.cards.size(), 1u);
  EXPECT_EQ(responder.cards[0].id(), initiator.id());
  EXPECT_EQ(responder.cards[0].name(), "Initiator");
  EXPECT_EQ(responder.cards[0].pairingRole(), PairingRole::secondary);
  EXPECT_EQ(responder.cards[0].hosts(), std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(initiator.cards[0].id(), responder.id());
  EXPECT_EQ(initiator.cards[0].certificate(), responder.identity().certificate());
  EXPECT_EQ(initiator.cards[0].pairingRole(), PairingRole::primary);

  const std::vector<std::string> tail{"authenticated", "busy:false", "pin:none", statusEvent(S::paired),
                                      "completed:" + initiator.id().toString()};
  EXPECT_EQ(responder.eventsSince("busy:true"),
            (std::vector<std::string>{"busy:true", "authenticated", "busy:false", "pin:none", statusEvent(S::paired),
                                      "completed:" + initiator.id().toString()}));
  EXPECT_EQ(initiator.eventsSince(statusEvent(S::pairing)),
            (std::vector<std::string>{statusEvent(S::pairing), "busy:true", "authenticated", "busy:false", "pin:none",
                                      statusEvent(S::paired), "completed:" + responder.id().toString()}));
  EXPECT_EQ(responder.attempts(), 1);
  EXPECT_EQ(world.clock.pendingCount(), 0u) << "window expiries and session timers are all cancelled";
}

TEST_F(TwoCoordinators, WrongPINFailsTheResponderAuthenticationAndTheInitiatorInterrupted) {
  const std::string pin = responder.beginWindow();
  pair(pin == "000000" ? "000001" : "000000");
  EXPECT_TRUE(responder.cards.empty() && initiator.cards.empty());
  // These coordinators run without service discovery, and say so first.
  EXPECT_EQ(responder.statuses(),
            (std::vector<std::string>{statusEvent(S::discoveryUnavailable), statusEvent(S::chooseComputer),
                                      statusEvent(S::authenticationFailed)}));
  EXPECT_EQ(initiator.statuses().back(), statusEvent(S::interrupted));
  EXPECT_EQ(responder.attempts(), 1);

  // The window stays open: the right PIN still pairs.
  pair(pin);
  EXPECT_TRUE(initiator.has("completed:" + responder.id().toString()));
  EXPECT_EQ(responder.attempts(), 2);
}

TEST_F(TwoCoordinators, AReplacedPINNoLongerAdmits) {
  const std::string first = responder.beginWindow();
  const std::string second = responder.beginWindow();
  if (first == second) GTEST_SKIP() << "the same PIN was drawn twice";
  pair(first);
  EXPECT_EQ(responder.statuses().back(), statusEvent(S::authenticationFailed));
  EXPECT_EQ(initiator.statuses().back(), statusEvent(S::interrupted));
  EXPECT_TRUE(responder.cards.empty());
}

TEST_F(TwoCoordinators, IncompatibleRolesFailTheResponderFirst) {
  const std::string pin = responder.beginWindow(PairingRole::primary);
  initiator.beginWindow(PairingRole::primary);
  pair(pin);
  EXPECT_EQ(responder.statuses().back(), statusEvent(S::roleMismatch));
  EXPECT_EQ(initiator.statuses().back(), statusEvent(S::interrupted));
  EXPECT_TRUE(responder.cards.empty() && initiator.cards.empty());
}

// The person closes the sheet on the initiating side during the exchange:
// its pairing window and attempt end, so it is handed no card and stores
// nothing, and the responder's session ends with the connection.
TEST_F(TwoCoordinators, EndingTheWindowMidExchangeLeavesTheEndingSideWithoutACard) {
  const std::string pin = responder.beginWindow();
  initiator.beginWindow();
  // Before the other side has even answered.
  initiator.coordinator->pair(responder.endpoint(), responder.id(), pin);
  initiator.coordinator->end();
  world.settle();
  EXPECT_TRUE(responder.cards.empty() && initiator.cards.empty());
  EXPECT_TRUE(initiator.has("pin:none")) << "its window closed";

  // While the responder's model holds the card it was handed.
  responder.answer = std::nullopt;
  initiator.beginWindow();
  pair(pin);
  ASSERT_EQ(responder.cards.size(), 1u) << "the responder reached its model";
  initiator.coordinator->end();
  world.settle();
  EXPECT_TRUE(initiator.cards.empty()) << "the initiator stores only after the responder accepted";
  EXPECT_FALSE(initiator.has("completed:" + responder.id().toString()));
  EXPECT_EQ(initiator.events.back(), "pin:none");
  responder.heldReply(true);
  world.settle();
  EXPECT_FALSE(responder.has("completed:" + initiator.id().toString())) << "its session ended with the connection";
  EXPECT_FALSE(responder.has(statusEvent(S::paired)));
}

// The responder stores first. When the initiator's model then cannot save,
// or its final confirmation is lost, the responder keeps what it stored (the
// initiator proved the PIN) and says that pairing could not be completed.
TEST_F(TwoCoordinators, AModelThatCannotSaveEndsBothSidesAndAStoredPeerStays) {
  struct Case {
    bool responderSaves;
    bool initiatorSaves;
    S initiatorStatus;
    S responderStatus;
  };
  for (const Case& c : {Case{false, true, S::interrupted, S::saveFailedPreserved},
                        Case{true, false, S::saveFailedPreserved, S::completionFailed}}) {
    SCOPED_TRACE(c.responderSaves ? "the initiator refuses" : "the responder refuses");
    responder.events.clear();
    initiator.events.clear();
    responder.cards.clear();
    responder.answer = c.responderSaves;
    initiator.answer = c.initiatorSaves;
    pair(responder.beginWindow());
    EXPECT_EQ(initiator.statuses().back(), statusEvent(c.initiatorStatus));
    EXPECT_EQ(responder.statuses().back(), statusEvent(c.responderStatus));
    EXPECT_EQ(responder.cards.size(), 1u) << "the responder's model was asked";
    EXPECT_FALSE(responder.has(statusEvent(S::paired)) || initiator.has(statusEvent(S::paired)));
    EXPECT_FALSE(responder.has("pin:none")) << "the window stays open";
  }
}

TEST_F(TwoCoordinators, ALostFinalConfirmationLeavesTheResponderWithItsStoredPeer) {
  const std::string pin = responder.beginWindow();
  initiator.answer = std::nullopt;
  pair(pin);
  ASSERT_TRUE(initiator.heldReply);
  // The route loses everything from now on: the initiator's final packet too.
  outgoing()->dropSends(true);
  initiator.heldReply(true);
  world.settle();
  EXPECT_TRUE(initiator.has(statusEvent(S::paired))) << "the initiator sent it";
  world.advance(PairingHandshake::kSessionTimeout);
  EXPECT_EQ(responder.eventsSince("authenticated"),
            (std::vector<std::string>{"authenticated", "busy:false", statusEvent(S::completionFailed)}));
  EXPECT_EQ(responder.cards.size(), 1u);
}

TEST_F(TwoCoordinators, NoAuthenticatedHandlerEndsTheSessionAsNotSaved) {
  responder.coordinator->onAuthenticated = nullptr;
  pair(responder.beginWindow());
  EXPECT_EQ(responder.statuses().back(), statusEvent(S::saveFailed));
  EXPECT_EQ(initiator.statuses().back(), statusEvent(S::interrupted));
}

TEST_F(TwoCoordinators, TheWallClockAndAddressesOfTheServicesGoIntoTheCards) {
  // A clock 20 minutes behind: the card has expired on arrival.
  Harness skewed(world, {{10, 0, 0, 4}},
                 {.name = "Skewed", .wallClock = [] { return Date::now().addingSeconds(-20 * 60); }, .identity = 2});
  skewed.start();
  skewed.coordinator->pair(responder.endpoint(), responder.id(), responder.beginWindow());
  world.settle();
  EXPECT_EQ(responder.statuses().back(), statusEvent(S::clockMismatch));
  EXPECT_EQ(skewed.statuses().back(), statusEvent(S::interrupted));

  std::vector<std::string> many;
  for (int i = 1; i <= 12; ++i) many.push_back("10.0.0." + std::to_string(i));
  Harness crowded(world, {{10, 0, 0, 5}}, {.name = "Crowded", .addresses = many, .identity = 3});
  crowded.start();
  crowded.coordinator->pair(responder.endpoint(), responder.id(), responder.beginWindow());
  world.settle();
  ASSERT_EQ(responder.cards.size(), 1u);
  EXPECT_EQ(responder.cards[0].hosts(), std::vector<std::string>(many.begin(), many.begin() + 8));
}

TEST_F(TwoCoordinators, AnInitiatorExpectingAnotherDeviceRefusesTheHello) {
  const std::string pin = responder.beginWindow();
  initiator.coordinator->pair(responder.endpoint(), Uuid::random(), pin);
  world.settle();
  EXPECT_EQ(initiator.statuses().back(), statusEvent(S::protocolMismatch));
  EXPECT_EQ(responder.statuses().back(), statusEvent(S::chooseComputer))
      << "it never guessed, so it never was a session";
  EXPECT_FALSE(responder.has("busy:true"));
  EXPECT_EQ(responder.attempts(), 0);
}

TEST_F(TwoCoordinators, AHelloOverThePacketLimitIsNeverSent) {
  std::string cluster = "e";
  for (int i = 0; i < 100; ++i) cluster += "\xCC\x81";
  std::string name;
  for (int i = 0; i < 128; ++i) name += cluster;
  initiator.coordinator->setName(name);
  pair(responder.beginWindow());
  EXPECT_EQ(initiator.statuses().back(), statusEvent(S::sendFailed));
  EXPECT_EQ(responder.statuses(),
            (std::vector<std::string>{statusEvent(S::discoveryUnavailable), statusEvent(S::chooseComputer)}))
      << "a connection that never said hello ends without a word";
}

TEST_F(TwoCoordinators, OutgoingConnectionsThatFailReportWhy) {
  struct Case {
    const char* what;
    std::optional<net::FakeFabric::Route> route;
    std::optional<NetworkError> error;
    S status;
  };
  for (const Case& c :
       {Case{"nothing listens", std::nullopt, std::nullopt, S::unreachable},
        Case{"access denied", net::FakeFabric::Route::waiting, NetworkError::posix(EPERM), S::networkDenied}}) {
    SCOPED_TRACE(c.what);
    const net::Endpoint to{{{10, 0, 0, 77}}, 42471};
    if (c.route) world.fabric->setRoute(to, *c.route, c.error);
    initiator.events.clear();
    initiator.coordinator->pair(to, std::nullopt, "123456");
    world.settle();
    EXPECT_EQ(initiator.events,
              (std::vector<std::string>{statusEvent(S::pairing), "busy:true", "busy:false", statusEvent(c.status)}));
  }
  // Any other refusal of the route may pass: the attempt waits for its time-out.
  const net::Endpoint unreachable{{{10, 0, 0, 78}}, 42471};
  world.fabric->setRoute(unreachable, net::FakeFabric::Route::waiting, NetworkError::posix(ENETUNREACH));
  initiator.events.clear();
  initiator.coordinator->pair(unreachable, std::nullopt, "123456");
  world.settle();
  world.advance(PairingHandshake::kSessionTimeout - 1);
  EXPECT_EQ(initiator.events, (std::vector<std::string>{statusEvent(S::pairing), "busy:true"}));
  world.advance(1);
  EXPECT_EQ(initiator.statuses().back(), statusEvent(S::timedOut));
}

// ---- one coordinator against a scripted initiator ----

class AgainstScriptedPeer : public ::testing::Test {
protected:
  AgainstScriptedPeer() { coordinator.start(); }

  // Connects as initiator and runs the hello and key exchange with `pin`.
  void helloAndExchange(const std::string& pin) {
    peer->connect(coordinator.endpoint());
    peer->send(peer->hello());
    ASSERT_TRUE(peer->read());
    peer->send(peer->exchangePacket(pin, coordinator.id()));
    auto exchange = peer->read();
    ASSERT_TRUE(exchange);
    peer->finishExchange(*exchange);
  }
  // And the cards, up to the confirmation the model's answer depends on.
  void upToTheModel(const std::string& pin) {
    helloAndExchange(pin);
    peer->send(peer->sealedCard(peer->cardJson()));
    auto theirs = peer->read();
    ASSERT_TRUE(theirs);
    peer->openCard(*theirs);
    peer->send(peer->confirmation("confirm", PairingWord::initiator));
    world.settle();
    ASSERT_TRUE(coordinator.has("authenticated"));
  }

  FakeWorld world;
  Harness coordinator{world, kResponderAddress, {.name = "Responder"}};
  std::unique_ptr<FakePeer> peer = std::make_unique<FakePeer>(world, kPeerAddress);
};

TEST_F(AgainstScriptedPeer, ASessionWaitingForTheModelTimesOutAndALateReplyDoesNothing) {
  coordinator.answer = std::nullopt;
  upToTheModel(coordinator.beginWindow());
  world.advance(PairingHandshake::kSessionTimeout);
  EXPECT_EQ(coordinator.statuses().back(), statusEvent(S::timedOut));
  coordinator.heldReply(true);
  world.settle();
  EXPECT_FALSE(peer->read()) << "no acceptance after the time-out";
  EXPECT_TRUE(peer->closedByPeer());
  EXPECT_FALSE(coordinator.has(statusEvent(S::paired)));
  EXPECT_EQ(coordinator.statuses().back(), statusEvent(S::timedOut));
}

TEST_F(AgainstScriptedPeer, APacketWhileTheModelSavesEndsTheSessionAndTheReplyComesTooLate) {
  coordinator.answer = std::nullopt;
  upToTheModel(coordinator.beginWindow());
  peer->send(peer->confirmation("done", PairingWord::completion));
  world.settle();
  EXPECT_EQ(coordinator.statuses().back(), statusEvent(S::protocolMismatch));
  coordinator.heldReply(true);
  world.settle();
  EXPECT_FALSE(coordinator.has(statusEvent(S::paired)));
  EXPECT_TRUE(peer->closedByPeer());
}

TEST_F(AgainstScriptedPeer, AHandOverForASessionThatEndedMeanwhileIsNotDelivered) {
  const std::string pin = coordinator.beginWindow();
  helloAndExchange(pin);
  peer->send(peer->sealedCard(peer->cardJson()));
  auto theirs = peer->read();
  ASSERT_TRUE(theirs);
  peer->openCard(*theirs);
  peer->send(peer->confirmation("confirm", PairingWord::initiator));
  // The pairing queue posts the hand-over, then the session ends before the
  // main queue runs it.
  world.queue.drain();
  coordinator.coordinator->cancelRequest();
  world.settle();
  EXPECT_FALSE(coordinator.has("authenticated"));
  EXPECT_TRUE(coordinator.cards.empty());
}

TEST_F(AgainstScriptedPeer, APeerThatStopsAfterItsGuessTimesOutAfter12Seconds) {
  helloAndExchange(coordinator.beginWindow());
  world.advance(PairingHandshake::kSessionTimeout - 0.5);
  EXPECT_FALSE(coordinator.has(statusEvent(S::timedOut)));
  world.advance(0.5);
  EXPECT_EQ(coordinator.eventsSince("busy:true"),
            (std::vector<std::string>{"busy:true", "busy:false", statusEvent(S::timedOut)}));
  EXPECT_TRUE(peer->closedByPeer());
}

TEST_F(AgainstScriptedPeer, APeerThatClosesMidProtocolInterrupts) {
  helloAndExchange(coordinator.beginWindow());
  peer->close();
  EXPECT_EQ(coordinator.statuses().back(), statusEvent(S::interrupted));
}

TEST_F(AgainstScriptedPeer, WhileASessionRunsAnotherConnectionIsClosedAndAnOutgoingAttemptRefused) {
  helloAndExchange(coordinator.beginWindow());
  FakePeer second(world, {{10, 0, 0, 10}}, 2);
  second.connect(coordinator.endpoint());
  EXPECT_TRUE(second.closedByPeer());
  EXPECT_EQ(coordinator.attempts(), 1);

  coordinator.coordinator->pair(net::Endpoint{{{10, 0, 0, 11}}, 42471}, std::nullopt, "123456");
  world.settle();
  EXPECT_EQ(coordinator.statuses().back(), statusEvent(S::invalidPIN));
  EXPECT_FALSE(coordinator.has(statusEvent(S::interrupted))) << "the first session runs on";
  EXPECT_FALSE(peer->closedByPeer());
}

// ---- a source that holds the session without guessing ----

class SessionSquatter : public AgainstScriptedPeer {
protected:
  static constexpr IPv4Address kSquatterAddress{{10, 0, 0, 12}};

  // A new connection from the squatting address says hello; when it is
  // answered it guesses nothing (`guess`: it does) and waits until the
  // session closes. True when it was answered.
  bool squat(const std::string& pin = {}) {
    FakePeer squatter(world, kSquatterAddress, 2);
    squatter.connect(coordinator.endpoint());
    squatter.send(squatter.hello());
    if (!squatter.read()) {
      EXPECT_TRUE(squatter.closedByPeer());
      return false;
    }
    if (!pin.empty()) {
      squatter.send(squatter.exchangePacket(pin, coordinator.id()));
      EXPECT_TRUE(squatter.read()) << "the guess is answered";
      squatter.close();
      return true;
    }
    world.advance(PairingHandshake::kGuessTimeout);
    EXPECT_TRUE(squatter.closedByPeer());
    return true;
  }
};

// Each session that ends before its guess makes its source wait longer
// before the next: 1 s, then 2 s, then 4 s. Meanwhile another device gets the
// session at once, and the squatter costs the window no attempt.
TEST_F(SessionSquatter, ASourceWhoseSessionsEndWithoutAGuessWaitsLongerEachTime) {
  const std::string pin = coordinator.beginWindow();
  ASSERT_TRUE(squat());
  for (const double wait : {1.0, 2.0, 4.0}) {
    SCOPED_TRACE(wait);
    EXPECT_FALSE(squat()) << "right after its session closed";
    world.advance(wait - 0.1);
    EXPECT_FALSE(squat());
    world.advance(0.1);
    EXPECT_TRUE(squat());
  }
  EXPECT_EQ(coordinator.attempts(), 0);
  EXPECT_FALSE(squat());
  helloAndExchange(pin);
  EXPECT_EQ(coordinator.attempts(), 1);
}

// Only a session that ends by its source's doing before a guess counts: one
// this side cancels (a new window) does not, and a guess clears the count.
TEST_F(SessionSquatter, ANewWindowOrAGuessLeavesTheSourceFree) {
  coordinator.beginWindow();
  FakePeer first(world, kSquatterAddress, 2);
  first.connect(coordinator.endpoint());
  first.send(first.hello());
  ASSERT_TRUE(first.read());
  const std::string pin = coordinator.beginWindow();
  EXPECT_TRUE(first.closedByPeer());
  EXPECT_TRUE(squat()) << "after a session this side ended";
  world.advance(1);
  EXPECT_TRUE(squat(pin)) << "its wait is over; this time it guesses";
  EXPECT_TRUE(squat()) << "after a guess";
  world.advance(1);
  EXPECT_TRUE(squat()) << "its first wait again";
}

}  // namespace
}  // namespace quandrel
