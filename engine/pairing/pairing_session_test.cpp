#include <gtest/gtest.h>

#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_test_support.h"
#include "platform/fake/fake_service_discovery.h"

namespace quandrel {
namespace {

using testing::Harness;
using testing::ScriptedPeer;
using testing::statusEvent;
using testing::waitFor;
using Packet = PairingCoordinator::Packet;
using S = PairingStatus;

// Two coordinators on loopback TCP; timers on virtual time.
class TwoCoordinators : public ::testing::Test {
protected:
  TwoCoordinators()
      : responder(main, scheduler, {.loopback = true, .name = "Responder"}),
        initiator(main, scheduler, {.loopback = true, .name = "Initiator"}) {
    port = responder.startListening();
    initiator.startListening();
  }

  // The initiator types `pin` for the responder (expected: the responder's id).
  void pair(const std::string& pin) { initiator.coordinator->pair(net::Endpoint::loopback(port), responder.id(), pin); }
  // Both sides have ended their session (busy went back to false after running).
  bool bothEnded(const std::string& initiatorStatus, const std::string& responderStatus) {
    return waitFor(main, [&] { return initiator.has(initiatorStatus) && responder.has(responderStatus); });
  }

  DrainableMainQueue main;
  ManualScheduler scheduler;
  Harness responder;
  Harness initiator;
  std::uint16_t port = 0;
};

TEST_F(TwoCoordinators, PairWithTheRightPINHandsEachTheOthersValidCardAndCompletesBoth) {
  const std::string pin = responder.beginWindow(PairingRole::primary);
  initiator.coordinator->begin(PairingRole::secondary);
  initiator.flush();
  pair(pin);
  ASSERT_TRUE(bothEnded("completed:" + responder.id().toString(), "completed:" + initiator.id().toString()));

  ASSERT_EQ(responder.cards.size(), 1u);
  ASSERT_EQ(initiator.cards.size(), 1u);
  const ConnectionCard& atResponder = responder.cards[0];
  const ConnectionCard& atInitiator = initiator.cards[0];
  EXPECT_EQ(atResponder.id(), initiator.id());
  EXPECT_EQ(atResponder.name(), "Initiator");
  EXPECT_EQ(atResponder.certificate(), initiator.identity().certificate());
  EXPECT_EQ(atResponder.pairingRole(), PairingRole::secondary);
  EXPECT_EQ(atResponder.hosts(), std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(atInitiator.id(), responder.id());
  EXPECT_EQ(atInitiator.name(), "Responder");
  EXPECT_EQ(atInitiator.certificate(), responder.identity().certificate());
  EXPECT_EQ(atInitiator.pairingRole(), PairingRole::primary);
  EXPECT_NO_THROW(atInitiator.validate(Date::now()));

  const std::vector<std::string> tail{"authenticated", "busy:false", "pin:none", statusEvent(S::paired),
                                      "completed:" + initiator.id().toString()};
  EXPECT_EQ(responder.eventsSince("authenticated"), tail);
  EXPECT_EQ(initiator.eventsSince(statusEvent(S::pairing)),
            (std::vector<std::string>{statusEvent(S::pairing), "busy:true", "authenticated", "busy:false", "pin:none",
                                      statusEvent(S::paired), "completed:" + responder.id().toString()}));
  EXPECT_EQ(scheduler.pendingCount(), 0u) << "the window expiry and both time-outs are cancelled";
}

TEST_F(TwoCoordinators, WrongPINFailsTheResponderAuthenticationAndTheInitiatorInterrupted) {
  const std::string pin = responder.beginWindow();
  const std::string wrong = pin == "000000" ? "000001" : "000000";
  pair(wrong);
  ASSERT_TRUE(bothEnded(statusEvent(S::interrupted), statusEvent(S::authenticationFailed)));
  EXPECT_TRUE(responder.cards.empty());
  EXPECT_TRUE(initiator.cards.empty());
  EXPECT_EQ(responder.coordinator->windowAttempts(), 1);
  EXPECT_EQ(responder.statuses(),
            (std::vector<std::string>{statusEvent(S::chooseMac), statusEvent(S::authenticationFailed)}));

  // The window stays open: the right PIN still pairs.
  initiator.events.clear();
  pair(pin);
  ASSERT_TRUE(initiator.waitForEvent("completed:" + responder.id().toString()));
}

TEST_F(TwoCoordinators, AReplacedPINNoLongerAdmits) {
  const std::string first = responder.beginWindow();
  const std::string second = responder.beginWindow();
  if (first == second) GTEST_SKIP() << "the same PIN was drawn twice";
  pair(first);
  ASSERT_TRUE(bothEnded(statusEvent(S::interrupted), statusEvent(S::authenticationFailed)));
  EXPECT_TRUE(responder.cards.empty());
}

TEST_F(TwoCoordinators, APacketOverTheLimitIsNeverSent) {
  // 128 characters of 201 bytes each: the hello would exceed 16384 bytes.
  std::string cluster = "e";
  for (int i = 0; i < 100; ++i) cluster += "\xCC\x81";
  std::string name;
  for (int i = 0; i < 128; ++i) name += cluster;
  initiator.coordinator->setName(name);
  pair(responder.beginWindow());
  ASSERT_TRUE(bothEnded(statusEvent(S::sendFailed), statusEvent(S::interrupted)));
}

TEST_F(TwoCoordinators, IncompatibleRolesFailTheResponderFirst) {
  const std::string pin = responder.beginWindow(PairingRole::primary);
  initiator.coordinator->begin(PairingRole::primary);
  initiator.flush();
  pair(pin);
  ASSERT_TRUE(bothEnded(statusEvent(S::interrupted), statusEvent(S::roleMismatch)));
  EXPECT_TRUE(responder.cards.empty());
  EXPECT_TRUE(initiator.cards.empty());
}

TEST_F(TwoCoordinators, OneSideWithoutARolePairsWithAnyRole) {
  const std::string pin = responder.beginWindow(PairingRole::equal);
  pair(pin);
  ASSERT_TRUE(bothEnded("completed:" + responder.id().toString(), "completed:" + initiator.id().toString()));
  EXPECT_EQ(responder.cards.at(0).pairingRole(), std::nullopt);
}

TEST_F(TwoCoordinators, AModelThatCannotSaveEndsBothSides) {
  struct Case {
    bool responderSaves;
    bool initiatorSaves;
    S initiatorStatus;
    S responderStatus;
  };
  for (const Case& c : {Case{false, true, S::interrupted, S::saveFailedPreserved},
                        Case{true, false, S::saveFailedPreserved, S::interrupted}}) {
    SCOPED_TRACE(c.responderSaves ? "initiator refuses" : "responder refuses");
    responder.events.clear();
    initiator.events.clear();
    responder.answer = c.responderSaves;
    initiator.answer = c.initiatorSaves;
    pair(responder.beginWindow());
    ASSERT_TRUE(bothEnded(statusEvent(c.initiatorStatus), statusEvent(c.responderStatus)));
    EXPECT_FALSE(responder.has(statusEvent(S::paired)));
    EXPECT_FALSE(initiator.has(statusEvent(S::paired)));
  }
}

TEST_F(TwoCoordinators, NoAuthenticatedHandlerEndsTheSessionAsNotSaved) {
  responder.coordinator->onAuthenticated = nullptr;
  pair(responder.beginWindow());
  ASSERT_TRUE(bothEnded(statusEvent(S::interrupted), statusEvent(S::saveFailed)));
}

TEST_F(TwoCoordinators, ACardOutsideItsClockWindowFailsWithClockMismatch) {
  // Clocks 20 minutes behind (the card has expired on arrival) and 46 minutes
  // ahead (it claims to stay valid for more than an hour).
  for (double skew : {-20 * 60.0, 46 * 60.0}) {
    SCOPED_TRACE(skew);
    Harness skewed(main, scheduler, {.loopback = true, .name = "Skewed", .wallClock = [skew] {
                                       return Date::now().addingSeconds(skew);
                                     }});
    skewed.startListening();
    responder.events.clear();
    skewed.coordinator->pair(net::Endpoint::loopback(port), responder.id(), responder.beginWindow());
    ASSERT_TRUE(waitFor(main, [&] { return responder.has(statusEvent(S::clockMismatch)); }));
    ASSERT_TRUE(skewed.waitForEvent(statusEvent(S::interrupted)));
    EXPECT_TRUE(responder.cards.empty());
  }
}

TEST_F(TwoCoordinators, ADeviceWithManyAddressesSendsTheEightACardMayHold) {
  std::vector<std::string> many;
  for (int i = 1; i <= 12; ++i) many.push_back("10.0.0." + std::to_string(i));
  Harness crowded(main, scheduler, {.loopback = true, .name = "Crowded", .addresses = many});
  crowded.startListening();
  crowded.coordinator->pair(net::Endpoint::loopback(port), responder.id(), responder.beginWindow());
  ASSERT_TRUE(crowded.waitForEvent("completed:" + responder.id().toString()));
  ASSERT_EQ(responder.cards.size(), 1u);
  EXPECT_EQ(responder.cards[0].hosts(), std::vector<std::string>(many.begin(), many.begin() + 8));
}

TEST_F(TwoCoordinators, AnInitiatorExpectingAnotherDeviceRefusesTheHello) {
  const std::string pin = responder.beginWindow();
  initiator.coordinator->pair(net::Endpoint::loopback(port), Uuid::random(), pin);
  ASSERT_TRUE(initiator.waitForEvent(statusEvent(S::protocolMismatch)));
  ASSERT_TRUE(responder.waitForEvent(statusEvent(S::interrupted)));
}

TEST_F(TwoCoordinators, AnUnreachableAddressFailsAtOnce) {
  std::uint16_t unused = 0;
  {
    ScriptedPeer closed;
    unused = closed.listen();
  }  // nothing listens there any more
  initiator.coordinator->pair(net::Endpoint::loopback(unused), std::nullopt, "123456");
  ASSERT_TRUE(initiator.waitForEvent(statusEvent(S::unreachable)));
  EXPECT_EQ(
      initiator.eventsSince(statusEvent(S::pairing)),
      (std::vector<std::string>{statusEvent(S::pairing), "busy:true", "busy:false", statusEvent(S::unreachable)}));
}

// ---- one coordinator against a scripted peer ----

class AgainstScriptedPeer : public ::testing::Test {
protected:
  AgainstScriptedPeer() : coordinator(main, scheduler, {.loopback = true, .name = "Responder"}) {
    port = coordinator.startListening();
  }

  // Connects as initiator and runs the hello and key exchange with `pin`.
  // Returns the coordinator's hello.
  Packet helloAndExchange(const std::string& pin) {
    peer->connect(port);
    peer->send(peer->hello());
    auto hello = peer->read();
    auto exchange = peer->read();
    EXPECT_TRUE(hello && exchange);
    peer->send(peer->exchangePacket(pin, coordinator.id()));
    peer->finishExchange(*exchange);
    return *hello;
  }
  bool endsWith(S status) { return coordinator.waitForEvent(statusEvent(status)) && peer->closedByPeer(); }

  DrainableMainQueue main;
  ManualScheduler scheduler;
  Harness coordinator;
  std::unique_ptr<ScriptedPeer> peer = std::make_unique<ScriptedPeer>();
  std::uint16_t port = 0;
};

TEST_F(AgainstScriptedPeer, AFullRunWithPacketsBatchedAndSplitFollowsTheWireFormat) {
  const std::string pin = coordinator.beginWindow();
  peer->connect(port);
  // The hello arrives a byte at a time.
  for (std::uint8_t byte : ScriptedPeer::frame(peer->hello())) peer->sendRaw(Bytes{byte});
  auto hello = peer->read();
  auto exchange = peer->read();
  ASSERT_TRUE(hello && exchange);
  EXPECT_EQ(hello->kind, "hello");
  EXPECT_EQ(hello->session, peer->crypto.session) << "the responder adopts the initiator's session";
  EXPECT_EQ(hello->id, coordinator.id());
  EXPECT_EQ(hello->name, "Responder");
  EXPECT_FALSE(hello->data);
  EXPECT_EQ(exchange->kind, "exchange");
  EXPECT_EQ(exchange->data->size(), 32u);
  EXPECT_FALSE(exchange->id || exchange->name);

  // Exchange and card in one write: two packets in one chunk.
  Bytes batch = ScriptedPeer::frame(peer->exchangePacket(pin, coordinator.id()));
  peer->finishExchange(*exchange);
  const Bytes card = ScriptedPeer::frame(peer->sealedCard(peer->cardJson()));
  batch.insert(batch.end(), card.begin(), card.end());
  peer->sendRaw(batch);

  auto theirCard = peer->read();
  ASSERT_TRUE(theirCard);
  ASSERT_EQ(theirCard->kind, "card");
  const ConnectionCard opened = peer->openCard(*theirCard);
  EXPECT_EQ(opened.id(), coordinator.id());
  EXPECT_EQ(opened.name(), "Responder");
  EXPECT_NO_THROW(opened.validate(Date::now()));

  peer->send(peer->confirmation("confirm", PairingWord::initiator));
  ASSERT_TRUE(coordinator.waitForEvent("authenticated"));  // the model's reply sends the acceptance
  auto accepted = peer->read();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->kind, "accepted");
  EXPECT_TRUE(peer->crypto.validConfirmation(*accepted->data, PairingWord::responder));
  ASSERT_EQ(coordinator.cards.size(), 1u);
  EXPECT_EQ(coordinator.cards[0].id(), peer->id());
  EXPECT_FALSE(coordinator.has("completed:" + peer->id().toString())) << "completion waits for the final confirmation";

  peer->send(peer->confirmation("done", PairingWord::completion));
  ASSERT_TRUE(coordinator.waitForEvent("completed:" + peer->id().toString()));
  EXPECT_TRUE(peer->closedByPeer());
}

TEST_F(AgainstScriptedPeer, ABadHelloEndsTheSessionWithProtocolMismatch) {
  struct Case {
    const char* what;
    std::function<Bytes(ScriptedPeer&, const Uuid& own)> bytes;
  };
  auto packet = [](std::function<void(Packet&)> change) {
    return [change](ScriptedPeer& p, const Uuid& own) {
      (void)own;
      Packet hello = p.hello();
      change(hello);
      return ScriptedPeer::frame(hello);
    };
  };
  const std::vector<Case> cases{
      {"version 2", packet([](Packet& h) { h.version = 2; })},
      {"wrong kind", packet([](Packet& h) { h.kind = "exchange"; })},
      {"unknown kind", packet([](Packet& h) { h.kind = "welcome"; })},
      {"no id", packet([](Packet& h) { h.id.reset(); })},
      {"no name", packet([](Packet& h) { h.name.reset(); })},
      {"empty name", packet([](Packet& h) { h.name = ""; })},
      {"129-character name", packet([](Packet& h) { h.name = std::string(129, 'n'); })},
      {"the coordinator's own id",
       [](ScriptedPeer& p, const Uuid& own) {
         Packet hello = p.hello();
         hello.id = own;
         return ScriptedPeer::frame(hello);
       }},
      {"not JSON", [](ScriptedPeer&, const Uuid&) { return FrameDecoder::encode(bytesOf("{nope"), 16384); }},
      {"not a packet", [](ScriptedPeer&, const Uuid&) { return FrameDecoder::encode(bytesOf("[1,2]"), 16384); }},
      {"zero-length frame",
       [](ScriptedPeer&, const Uuid&) {
         return Bytes{0, 0, 0, 0};
       }},
      {"frame over 16384 bytes",
       [](ScriptedPeer&, const Uuid&) {
         return Bytes{0, 0, 0x40, 0x01};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    coordinator.events.clear();
    coordinator.beginWindow();
    ScriptedPeer attacker;
    attacker.connect(port);
    attacker.sendRaw(c.bytes(attacker, coordinator.id()));
    EXPECT_TRUE(coordinator.waitForEvent(statusEvent(S::protocolMismatch)));
    EXPECT_TRUE(attacker.closedByPeer());
    EXPECT_TRUE(coordinator.cards.empty());
  }
}

TEST_F(AgainstScriptedPeer, AHelloNameOf128CharactersIsAccepted) {
  coordinator.beginWindow();
  peer->connect(port);
  peer->send(peer->hello(std::string(128, 'n')));
  auto hello = peer->read();
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->kind, "hello");
}

TEST_F(AgainstScriptedPeer, ReplayedAndReorderedPacketsEndTheSession) {
  struct Case {
    const char* what;
    // Sent after the hello and key exchange; the coordinator then waits for the card.
    std::function<Packet(ScriptedPeer&)> packet;
    S status;
  };
  const std::vector<Case> cases{
      {"the exchange replayed", [](ScriptedPeer& p) { return p.withData("exchange", Bytes(32, 7)); },
       S::protocolMismatch},
      {"a confirmation before the card", [](ScriptedPeer& p) { return p.withData("confirm", Bytes(32, 7)); },
       S::protocolMismatch},
      {"the hello replayed", [](ScriptedPeer& p) { return p.hello(); }, S::protocolMismatch},
      {"a card of another session",
       [](ScriptedPeer& p) {
         Packet card = p.sealedCard(p.cardJson());
         card.session = Uuid::random();
         return card;
       },
       S::protocolMismatch},
      {"a card without data",
       [](ScriptedPeer& p) {
         Packet card = p.withData("card", {});
         card.data.reset();
         return card;
       },
       S::protocolMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    coordinator.events.clear();
    peer = std::make_unique<ScriptedPeer>();
    helloAndExchange(coordinator.beginWindow());
    peer->send(c.packet(*peer));
    EXPECT_TRUE(endsWith(c.status));
    EXPECT_TRUE(coordinator.cards.empty());
  }
}

TEST_F(AgainstScriptedPeer, ACardThatDoesNotOpenOrFailsItsChecksIsRefused) {
  struct Case {
    const char* what;
    std::function<Packet(ScriptedPeer&)> packet;
    S status;
  };
  const std::vector<Case> cases{
      {"sealed under another key",
       [](ScriptedPeer& p) {
         PairingSessionCrypto other{p.crypto.session, true};
         other.key = SessionKey(std::array<std::uint8_t, 32>{1});
         return p.withData("card", other.sealCard(p.cardJson()));
       },
       S::authenticationFailed},
      {"shorter than 28 bytes", [](ScriptedPeer& p) { return p.withData("card", Bytes(27, 1)); },
       S::authenticationFailed},
      {"sealed under the responder's word",
       [](ScriptedPeer& p) {
         PairingSessionCrypto responderSide = p.crypto;
         responderSide.initiating = false;
         return p.withData("card", responderSide.sealCard(p.cardJson()));
       },
       S::authenticationFailed},
      {"not a card's JSON", [](ScriptedPeer& p) { return p.sealedCard(bytesOf("{\"version\":1}")); },
       S::protocolMismatch},
      {"a name other than the hello's", [](ScriptedPeer& p) { return p.sealedCard(p.cardJson("Impostor")); },
       S::authenticationFailed},
      {"an invalid certificate",
       [](ScriptedPeer& p) {
         ConnectionCard card(1, p.id(), "Scripted", Bytes(40, 0x30), Date::now().addingSeconds(900));
         return p.sealedCard(json::serializeBytes(card.toJson()));
       },
       S::invalidPeerData},
      {"an unsafe host",
       [](ScriptedPeer& p) {
         ConnectionCard card(1, p.id(), "Scripted", p.identity().certificate(), Date::now().addingSeconds(900),
                             std::vector<std::string>{"8.8.8.8"});
         return p.sealedCard(json::serializeBytes(card.toJson()));
       },
       S::invalidPeerData},
      {"another device's id",
       [](ScriptedPeer& p) {
         ConnectionCard card(1, Uuid::random(), "Scripted", p.identity().certificate(), Date::now().addingSeconds(900));
         return p.sealedCard(json::serializeBytes(card.toJson()));
       },
       S::authenticationFailed},
      {"already expired",
       [](ScriptedPeer& p) {
         return p.sealedCard(p.cardJson("Scripted", std::nullopt, Date::now().addingSeconds(-1200)));
       },
       S::clockMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    coordinator.events.clear();
    peer = std::make_unique<ScriptedPeer>();
    helloAndExchange(coordinator.beginWindow());
    peer->send(c.packet(*peer));
    EXPECT_TRUE(endsWith(c.status));
    EXPECT_TRUE(coordinator.cards.empty()) << "no unauthenticated card reaches the model";
  }
}

TEST_F(AgainstScriptedPeer, AWrongConfirmationIsAnAuthenticationFailure) {
  struct Case {
    const char* what;
    std::function<Packet(ScriptedPeer&)> packet;
    S status;
  };
  const std::vector<Case> cases{
      {"the confirmation of another word",
       [](ScriptedPeer& p) { return p.confirmation("confirm", PairingWord::completion); }, S::authenticationFailed},
      {"a wrong kind", [](ScriptedPeer& p) { return p.confirmation("done", PairingWord::initiator); },
       S::authenticationFailed},
      {"an unknown kind", [](ScriptedPeer& p) { return p.confirmation("welcome", PairingWord::initiator); },
       S::authenticationFailed},
      {"the card replayed", [](ScriptedPeer& p) { return p.sealedCard(*p.crypto.localCard); }, S::authenticationFailed},
      {"version 2",
       [](ScriptedPeer& p) {
         Packet confirm = p.confirmation("confirm", PairingWord::initiator);
         confirm.version = 2;
         return confirm;
       },
       S::protocolMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    coordinator.events.clear();
    peer = std::make_unique<ScriptedPeer>();
    helloAndExchange(coordinator.beginWindow());
    peer->send(peer->sealedCard(peer->cardJson()));
    auto theirs = peer->read();
    ASSERT_TRUE(theirs);
    peer->openCard(*theirs);
    peer->send(c.packet(*peer));
    EXPECT_TRUE(endsWith(c.status));
    EXPECT_TRUE(coordinator.cards.empty());
  }
}

TEST_F(AgainstScriptedPeer, APacketWhileTheModelSavesIsAProtocolMismatch) {
  coordinator.answer = std::nullopt;
  helloAndExchange(coordinator.beginWindow());
  peer->send(peer->sealedCard(peer->cardJson()));
  peer->openCard(*peer->read());
  peer->send(peer->confirmation("confirm", PairingWord::initiator));
  ASSERT_TRUE(coordinator.waitForEvent("authenticated"));
  peer->send(peer->confirmation("done", PairingWord::completion));
  EXPECT_TRUE(endsWith(S::protocolMismatch));
  coordinator.heldReply(true);  // too late: nothing happens
  coordinator.flush();
  EXPECT_FALSE(coordinator.has(statusEvent(S::paired)));
}

TEST_F(AgainstScriptedPeer, ASessionWaitingForTheModelTimesOutAndALateReplyDoesNothing) {
  coordinator.answer = std::nullopt;  // the model does not answer in time
  helloAndExchange(coordinator.beginWindow());
  peer->send(peer->sealedCard(peer->cardJson()));
  peer->openCard(*peer->read());
  peer->send(peer->confirmation("confirm", PairingWord::initiator));
  ASSERT_TRUE(coordinator.waitForEvent("authenticated"));
  scheduler.advance(PairingCoordinator::kSessionTimeout);
  ASSERT_TRUE(coordinator.waitForEvent(statusEvent(S::timedOut)));
  coordinator.heldReply(true);
  coordinator.flush();
  EXPECT_FALSE(peer->read(1)) << "no acceptance after the time-out";
  EXPECT_FALSE(coordinator.has(statusEvent(S::paired)));
  EXPECT_EQ(coordinator.statuses().back(), statusEvent(S::timedOut));
}

TEST_F(AgainstScriptedPeer, APeerThatStopsMidProtocolTimesOutAfter12Seconds) {
  coordinator.beginWindow();
  peer->connect(port);
  peer->send(peer->hello());
  ASSERT_TRUE(peer->read());
  scheduler.advance(PairingCoordinator::kSessionTimeout - 0.5);
  coordinator.flush();
  EXPECT_FALSE(coordinator.has(statusEvent(S::timedOut)));
  scheduler.advance(0.5);
  EXPECT_TRUE(endsWith(S::timedOut));
  EXPECT_EQ(coordinator.eventsSince("busy:true"),
            (std::vector<std::string>{"busy:true", "busy:false", statusEvent(S::timedOut)}));
}

TEST_F(AgainstScriptedPeer, APeerThatClosesMidProtocolInterrupts) {
  helloAndExchange(coordinator.beginWindow());
  peer->close();
  EXPECT_TRUE(coordinator.waitForEvent(statusEvent(S::interrupted)));
}

TEST_F(AgainstScriptedPeer, ASecondSimultaneousAttemptIsDroppedWithoutUsingAnAttempt) {
  coordinator.beginWindow();
  peer->connect(port);
  peer->send(peer->hello());
  ASSERT_TRUE(peer->read());
  ScriptedPeer second;
  second.connect(port);
  EXPECT_TRUE(second.closedByPeer());
  EXPECT_EQ(coordinator.coordinator->windowAttempts(), 1);

  // An outgoing attempt meanwhile is refused as well.
  coordinator.coordinator->pair(net::Endpoint::loopback(port), std::nullopt, "123456");
  coordinator.flush();
  EXPECT_EQ(coordinator.statuses().back(), statusEvent(S::invalidPIN));
  EXPECT_FALSE(coordinator.has(statusEvent(S::interrupted))) << "the first session runs on";
}

// ---- the coordinator as initiator against a scripted responder ----

TEST(PairingInitiator, AResponderHelloOfAnotherSessionIsAProtocolMismatch) {
  DrainableMainQueue main;
  ManualScheduler scheduler;
  Harness initiator(main, scheduler, {.loopback = true, .name = "Initiator"});
  initiator.startListening();
  ScriptedPeer responder;
  const std::uint16_t port = responder.listen();
  initiator.coordinator->pair(net::Endpoint::loopback(port), responder.id(), "123456");
  ASSERT_TRUE(responder.acceptOne());
  auto hello = responder.read();
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->kind, "hello");
  EXPECT_EQ(hello->id, initiator.id());
  EXPECT_EQ(hello->name, "Initiator");

  Packet answer = responder.hello();
  answer.session = Uuid::random();
  responder.send(answer);
  EXPECT_TRUE(initiator.waitForEvent(statusEvent(S::protocolMismatch)));
  EXPECT_TRUE(responder.closedByPeer());
}

// ---- packets ----

TEST(PairingPacket, JsonFormAndStrictReading) {
  Packet p;
  p.kind = "card";
  p.session = *Uuid::fromString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  p.data = Bytes{0xFB, 0xFF};
  const json::Json j = p.toJson();
  EXPECT_EQ(j, json::parse(std::string_view(
                   R"({"version":1,"kind":"card","session":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","data":"+/8="})")));
  EXPECT_EQ(Packet::fromJson(j), p);

  // Unknown keys ignored, nulls absent.
  EXPECT_EQ(
      Packet::decode(bytesOf(
          R"({"version":1,"kind":"card","session":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","data":"+/8=","x":3,"id":null})")),
      p);
  for (const char* bad : {
           R"({"kind":"card","session":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})",
           R"({"version":1,"session":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})",
           R"({"version":1,"kind":"card"})",
           R"({"version":1.5,"kind":"card","session":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})",
           R"({"version":1,"kind":"card","session":"0A1B2C3D"})",
           R"({"version":1,"kind":"card","session":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","data":"***"})",
           R"([])",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Packet::decode(bytesOf(bad)), json::DecodeError);
  }
}

}  // namespace
}  // namespace quandrel
