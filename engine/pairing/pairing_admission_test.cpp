// Admission of incoming pairing connections: what a connection costs before
// it guesses the PIN, on the fake network and virtual time.

#include "engine/pairing/pairing_admission.h"

#include <gtest/gtest.h>

#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_test_support.h"

namespace quandrel {
namespace {

using testing::FakePeer;
using testing::FakeWorld;
using testing::Harness;
using testing::statusEvent;
using S = PairingStatus;

IPv4Address host(std::uint8_t last) { return {{10, 0, 1, last}}; }

// Waiting connections as runs of one source, oldest first.
std::vector<IPv4Address> runs(std::initializer_list<std::pair<IPv4Address, std::size_t>> list) {
  std::vector<IPv4Address> waiting;
  for (const auto& [address, count] : list) waiting.insert(waiting.end(), count, address);
  return waiting;
}

TEST(PairingAdmission, ANewcomerDisplacesTheOldestOfItsSourceOrOfTheSourceHoldingMost) {
  const IPv4Address a = host(1), b = host(2), c = host(3), x = host(4), y = host(5), z = host(6);
  struct Case {
    const char* what;
    std::vector<IPv4Address> waiting;
    IPv4Address source;
    std::optional<std::size_t> yielding;
  };
  const std::vector<Case> cases{
      {"room for it", runs({{a, 1}, {b, 1}, {a, 1}}), a, std::nullopt},
      {"room in all, but its source is full", runs({{b, 1}, {a, 1}, {b, 1}, {a, 3}}), a, 1},
      {"all taken: the source holding most", runs({{c, 3}, {a, 4}, {b, 4}, {x, 4}, {y, 1}}), c, 3},
      {"all taken, a tie: the source waiting longest", runs({{c, 2}, {b, 4}, {a, 4}, {x, 3}, {y, 3}}), z, 2},
      {"all taken, its own source full", runs({{b, 4}, {a, 4}, {x, 4}, {y, 4}}), a, 4},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    EXPECT_EQ(PairingAdmission::makeRoom(item.waiting, item.source), item.yielding);
  }
}

// A responder with an open window, and connections from anywhere.
class PairingFlood : public ::testing::Test {
protected:
  PairingFlood() {
    responder.start();
    pin = responder.beginWindow();
    responder.events.clear();
  }

  // A connection from `address` that says `bytes` (nothing when empty).
  std::unique_ptr<FakePeer> open(IPv4Address address, Bytes bytes = {}) {
    auto peer = std::make_unique<FakePeer>(world, address, 1);
    peer->connect(responder.endpoint());
    if (!bytes.empty()) peer->sendRaw(std::move(bytes));
    world.settle();
    return peer;
  }

  // Another device pairs with the PIN; true when both sides completed.
  bool pairAnotherDevice() {
    Harness initiator(world, {{10, 0, 0, 3}}, {.name = "Initiator", .identity = 2});
    initiator.start();
    initiator.coordinator->pair(responder.endpoint(), responder.id(), pin);
    world.settle();
    return initiator.has("completed:" + responder.id().toString()) &&
           responder.has("completed:" + initiator.id().toString());
  }

  FakeWorld world;
  Harness responder{world, {{10, 0, 0, 2}}, {.name = "Responder"}};
  std::string pin;
};

TEST_F(PairingFlood, EmptyAndGarbageConnectionsCostNoAttemptAndNoWord) {
  testing::ScriptedPeer script;
  PairingPacket ownHello = script.hello();
  ownHello.id = responder.id();
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"bytes that are no frame", Bytes{0, 0, 0, 0}},
      {"a frame over the limit", Bytes{0x7f, 0xff, 0xff, 0xff, 1, 2, 3}},
      {"a frame that is not JSON", FrameDecoder::encode(bytesOf("GET / HTTP/1.1"), 16384)},
      {"a packet of another kind", script.withData("exchange", Bytes(32, 1)).frame()},
      {"a hello with this device's own id", ownHello.frame()},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    auto peer = open(host(1), bytes);
    EXPECT_TRUE(peer->closedByPeer()) << "closed at once";
  }
  // Connections that close without a word.
  for (int i = 0; i < 10; ++i) open(host(2))->close();
  world.settle();
  EXPECT_TRUE(responder.events.empty()) << ::testing::PrintToString(responder.events);
  EXPECT_EQ(responder.attempts(), 0);
}

TEST_F(PairingFlood, AConnectionHasThreeSecondsForItsGuess) {
  auto idle = open(host(1));
  world.advance(PairingHandshake::kGuessTimeout - 0.5);
  EXPECT_FALSE(idle->closedByPeer());
  world.advance(0.5);
  EXPECT_TRUE(idle->closedByPeer());
  EXPECT_TRUE(responder.events.empty()) << "a silent connection was never a session";

  // One that said hello is answered and waits on, half-open: it is no
  // session, and its time-out shows the person nothing either.
  auto helloOnly = open(host(2), idle->hello().frame());
  EXPECT_TRUE(helloOnly->read());
  world.advance(PairingHandshake::kGuessTimeout - 0.5);
  EXPECT_FALSE(helloOnly->closedByPeer());
  world.advance(0.5);
  EXPECT_TRUE(helloOnly->closedByPeer());
  EXPECT_TRUE(responder.events.empty()) << ::testing::PrintToString(responder.events);
  EXPECT_EQ(responder.attempts(), 0);
}

// However many addresses say hello and never guess, a device that does
// pairs at once: the hellos hold only half-open places, the first guess
// makes the session and closes them all.
TEST_F(PairingFlood, HellosFromManyAddressesThatNeverGuessKeepNoDeviceFromPairing) {
  std::vector<std::unique_ptr<FakePeer>> squatters;
  for (std::uint8_t i = 1; i <= 40; ++i) {
    squatters.push_back(open(host(i)));
    squatters.back()->send(squatters.back()->hello());
  }
  world.settle();
  std::size_t answered = 0;
  for (auto& squatter : squatters) answered += squatter->read() ? 1 : 0;
  EXPECT_EQ(answered, squatters.size()) << "each hello was answered in its turn";

  EXPECT_TRUE(pairAnotherDevice());
  EXPECT_EQ(responder.statuses(), std::vector<std::string>{statusEvent(S::paired)});
  EXPECT_EQ(responder.attempts(), 1);
  for (auto& squatter : squatters) EXPECT_TRUE(squatter->closedByPeer());
}

TEST_F(PairingFlood, TheAttemptIsCountedWhenTheGuessArrives) {
  auto peer = open(host(1));
  peer->send(peer->hello());
  ASSERT_TRUE(peer->read());
  EXPECT_EQ(responder.attempts(), 0);
  peer->send(peer->exchangePacket(pin, responder.id()));
  auto exchange = peer->read();
  ASSERT_TRUE(exchange) << "the responder's key exchange follows the guess";
  EXPECT_EQ(exchange->kind, "exchange");
  EXPECT_EQ(responder.attempts(), 1);
  // Past the guess, the session has its whole time.
  world.advance(PairingHandshake::kSessionTimeout - 0.5);
  EXPECT_FALSE(peer->closedByPeer());
}

TEST_F(PairingFlood, IdleConnectionsDoNotKeepAnotherDeviceFromPairing) {
  std::vector<std::unique_ptr<FakePeer>> idle;
  for (std::uint8_t i = 1; i <= 3; ++i) idle.push_back(open(host(i)));
  EXPECT_TRUE(pairAnotherDevice());
  for (auto& connection : idle) EXPECT_TRUE(connection->closedByPeer()) << "the hello that counted closed the others";
  EXPECT_EQ(responder.attempts(), 1);
}

TEST_F(PairingFlood, WaitingConnectionsAreBoundedPerSourceAndInAll) {
  std::vector<std::unique_ptr<FakePeer>> fromA;
  for (std::size_t i = 0; i <= PairingAdmission::kPerSource; ++i) fromA.push_back(open(host(1)));
  EXPECT_TRUE(fromA[0]->closedByPeer()) << "the oldest of the source gave way";
  for (std::size_t i = 1; i < fromA.size(); ++i) EXPECT_FALSE(fromA[i]->closedByPeer());
  // Having given way, the source waits before its next one: reopening what
  // gives way cannot churn the room.
  EXPECT_TRUE(open(host(1))->closedByPeer());
  for (std::size_t i = 1; i < fromA.size(); ++i) EXPECT_FALSE(fromA[i]->closedByPeer());

  // Twelve more sources fill the room; then one more displaces the oldest
  // connection of the source that holds most, the first one.
  std::vector<std::unique_ptr<FakePeer>> others;
  for (std::uint8_t i = 2; i < 2 + PairingAdmission::kInAll - PairingAdmission::kPerSource; ++i)
    others.push_back(open(host(i)));
  for (auto& connection : others) EXPECT_FALSE(connection->closedByPeer());
  auto late = open(host(50));
  EXPECT_TRUE(fromA[1]->closedByPeer());
  EXPECT_FALSE(fromA[2]->closedByPeer());
  for (auto& connection : others) EXPECT_FALSE(connection->closedByPeer());

  // A lone connection from another device still pairs through all that.
  EXPECT_TRUE(pairAnotherDevice());
  EXPECT_TRUE(responder.statuses().size() == 1 && responder.has(statusEvent(S::paired)));
}

TEST_F(PairingFlood, OnePINAdmitsFiveGuessesThenTheCooldownRuns) {
  const std::string wrong = pin == "000000" ? "000001" : "000000";
  for (std::uint8_t attempt = 1; attempt <= 5; ++attempt) {
    auto peer = open(host(attempt));
    peer->send(peer->hello());
    ASSERT_TRUE(peer->read());
    peer->send(peer->exchangePacket(wrong, responder.id()));
    auto exchange = peer->read();
    ASSERT_TRUE(exchange);
    peer->finishExchange(*exchange);
    peer->send(peer->sealedCard(peer->cardJson()));
    EXPECT_TRUE(peer->closedByPeer());
  }
  EXPECT_EQ(responder.count(statusEvent(S::authenticationFailed)), 5);
  EXPECT_EQ(responder.attempts(), 5);

  // A sixth connection is closed at once, without a word.
  responder.events.clear();
  EXPECT_TRUE(open(host(6))->closedByPeer());
  EXPECT_TRUE(responder.events.empty());

  // A new window within the cool-down is refused; at its end it opens again.
  world.advance(59);
  responder.coordinator->begin(std::nullopt);
  world.settle();
  EXPECT_EQ(responder.events, (std::vector<std::string>{"busy:false", "pin:none", statusEvent(S::rateLimited)}));
  world.advance(1);
  EXPECT_FALSE(responder.beginWindow().empty());
  EXPECT_EQ(responder.attempts(), 0);
}

TEST_F(PairingFlood, NothingWaitsWithoutAnOpenWindow) {
  responder.coordinator->end();
  world.settle();
  responder.events.clear();
  auto peer = open(host(1));
  EXPECT_TRUE(peer->closedByPeer());
  EXPECT_TRUE(responder.events.empty());
  EXPECT_EQ(responder.attempts(), 0);
}

}  // namespace
}  // namespace quandrel
