#include "engine/pairing/pairing_handshake.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/pairing/pairing_test_support.h"

namespace quandrel {
namespace {

using testing::packetsOf;
using testing::pairingIdentity;
using testing::ScriptedPeer;
using Outcome = PairingHandshake::Outcome;
using Packet = PairingPacket;
using Step = PairingHandshake::Step;
using S = PairingStatus;

constexpr double kStart = 1000;
const std::string kPin = "123456";

PairingHandshake::Local localOf(int identity, std::string name, std::optional<PairingRole> role = std::nullopt) {
  const auto device = pairingIdentity(identity);
  return {device->id(), device->certificate(), std::move(name), role};
}

bool failedWith(const Step& step, S status) {
  return step.outcome == Outcome::failed && step.status == status && step.frames.empty();
}

// Two handshakes joined by a perfect wire: each one's frames go to the
// other until neither has anything more to say. Guesses are admitted with
// the responder's PIN and cards saved as each side's model answers.
class Wire {
public:
  struct Side {
    PairingHandshake& handshake;
    std::vector<std::string> outcomes;
    std::optional<ConnectionCard> card;
    bool saves = true;
    Date now = Date::now();
    std::vector<std::string> hosts{"192.168.1.20"};
  };

  Wire(PairingHandshake& initiator, PairingHandshake& responder) : initiator_{initiator}, responder_{responder} {}

  void run(const std::string& responderPIN) {
    pin_ = responderPIN;
    deliver(responder_, handle(initiator_, initiator_.handshake.connected()));
  }
  Side& initiator() { return initiator_; }
  Side& responder() { return responder_; }

private:
  Side& other(Side& side) { return &side == &initiator_ ? responder_ : initiator_; }

  void deliver(Side& to, std::vector<Bytes> frames) {
    for (const Bytes& frame : frames) deliver(other(to), handle(to, to.handshake.receive(frame, to.now)));
  }

  // Acts as the owner would; returns every frame the side sent meanwhile.
  std::vector<Bytes> handle(Side& side, Step step) {
    static constexpr const char* names[] = {"proceed", "guess", "handOver", "completed", "failed"};
    side.outcomes.push_back(step.status ? std::string(pairingStatusName(*step.status))
                                        : names[static_cast<int>(step.outcome)]);
    std::vector<Bytes> frames = std::move(step.frames);
    Step next;
    if (step.outcome == Outcome::guess) {
      next = side.handshake.admit(pin_, side.hosts, side.now);
    } else if (step.outcome == Outcome::handOver) {
      side.card = step.card;
      next = side.handshake.saved(side.saves);
    } else {
      return frames;
    }
    for (Bytes& frame : handle(side, std::move(next))) frames.push_back(std::move(frame));
    return frames;
  }

  Side initiator_;
  Side responder_;
  std::string pin_;
};

TEST(PairingHandshake, TwoSidesWithTheSamePINPairAndHandEachOtherTheirValidCards) {
  auto initiator = PairingHandshake::initiator(localOf(0, "Initiator", PairingRole::secondary), kPin,
                                               pairingIdentity(1)->id(), {"10.0.0.7"}, kStart);
  auto responder = PairingHandshake::responder(localOf(1, "Responder", PairingRole::primary), kStart);
  EXPECT_EQ(responder.deadline(), kStart + PairingHandshake::kGuessTimeout);
  Wire wire(initiator, responder);
  wire.run(kPin);

  EXPECT_EQ(wire.initiator().outcomes,
            (std::vector<std::string>{"proceed", "proceed", "proceed", "proceed", "handOver", "completed"}));
  EXPECT_EQ(wire.responder().outcomes,
            (std::vector<std::string>{"proceed", "guess", "proceed", "proceed", "handOver", "proceed", "completed"}));
  ASSERT_TRUE(wire.initiator().card && wire.responder().card);
  const ConnectionCard& atInitiator = *wire.initiator().card;
  const ConnectionCard& atResponder = *wire.responder().card;
  EXPECT_EQ(atInitiator.id(), pairingIdentity(1)->id());
  EXPECT_EQ(atInitiator.name(), "Responder");
  EXPECT_EQ(atInitiator.certificate(), pairingIdentity(1)->certificate());
  EXPECT_EQ(atInitiator.pairingRole(), PairingRole::primary);
  EXPECT_EQ(atResponder.id(), pairingIdentity(0)->id());
  EXPECT_EQ(atResponder.name(), "Initiator");
  EXPECT_EQ(atResponder.pairingRole(), PairingRole::secondary);
  EXPECT_EQ(atResponder.hosts(), std::vector<std::string>{"10.0.0.7"});
  EXPECT_EQ(atInitiator.hosts(), std::vector<std::string>{"192.168.1.20"});
  EXPECT_NO_THROW(atResponder.validate(Date::now()));
  EXPECT_EQ(initiator.peer(), pairingIdentity(1)->id());
  EXPECT_EQ(responder.peer(), pairingIdentity(0)->id());
  EXPECT_TRUE(initiator.stored() && responder.stored());
  EXPECT_EQ(responder.deadline(), kStart + PairingHandshake::kSessionTimeout) << "the guess came in time";
}

TEST(PairingHandshake, AWrongPINFailsTheResponderWhenTheInitiatorsCardDoesNotOpen) {
  auto initiator = PairingHandshake::initiator(localOf(0, "Initiator"), "000000", std::nullopt, {}, kStart);
  auto responder = PairingHandshake::responder(localOf(1, "Responder"), kStart);
  Wire wire(initiator, responder);
  wire.run("000001");
  EXPECT_EQ(wire.responder().outcomes.back(), pairingStatusName(S::authenticationFailed));
  EXPECT_EQ(wire.initiator().outcomes.back(), "proceed") << "it learns from the closed connection";
  EXPECT_FALSE(wire.initiator().card || wire.responder().card);
  EXPECT_TRUE(responder.isOver());
}

TEST(PairingHandshake, RolesMustFitAndAMissingRoleFitsAny) {
  struct Case {
    std::optional<PairingRole> initiator;
    std::optional<PairingRole> responder;
    bool pairs;
  };
  for (const Case& c : {Case{PairingRole::primary, PairingRole::primary, false},
                        Case{PairingRole::equal, PairingRole::secondary, false},
                        Case{std::nullopt, PairingRole::equal, true},
                        Case{PairingRole::equal, PairingRole::equal, true}}) {
    SCOPED_TRACE(::testing::Message() << c.pairs);
    auto initiator = PairingHandshake::initiator(localOf(0, "Initiator", c.initiator), kPin, std::nullopt, {}, kStart);
    auto responder = PairingHandshake::responder(localOf(1, "Responder", c.responder), kStart);
    Wire wire(initiator, responder);
    wire.run(kPin);
    // The responder sees the initiator's card first, and so checks first.
    EXPECT_EQ(wire.responder().outcomes.back(), c.pairs ? "completed" : pairingStatusName(S::roleMismatch));
    EXPECT_EQ(wire.initiator().card.has_value(), c.pairs);
  }
}

TEST(PairingHandshake, ACardOutsideItsClockWindowFailsWithClockMismatch) {
  // The initiator's clock 20 minutes behind (its card has expired on
  // arrival) or 46 minutes ahead (it claims to stay valid over an hour).
  for (double skew : {-20 * 60.0, 46 * 60.0}) {
    SCOPED_TRACE(skew);
    auto initiator = PairingHandshake::initiator(localOf(0, "Initiator"), kPin, std::nullopt, {}, kStart);
    auto responder = PairingHandshake::responder(localOf(1, "Responder"), kStart);
    Wire wire(initiator, responder);
    wire.initiator().now = Date::now().addingSeconds(skew);
    wire.run(kPin);
    EXPECT_EQ(wire.responder().outcomes.back(), pairingStatusName(S::clockMismatch));
    EXPECT_FALSE(wire.responder().card);
  }
}

TEST(PairingHandshake, ACardAnnouncesAtMostEightAddresses) {
  std::vector<std::string> many;
  for (int i = 1; i <= 12; ++i) many.push_back("10.0.0." + std::to_string(i));
  auto initiator = PairingHandshake::initiator(localOf(0, "Initiator"), kPin, std::nullopt, many, kStart);
  auto responder = PairingHandshake::responder(localOf(1, "Responder"), kStart);
  Wire wire(initiator, responder);
  wire.responder().hosts = many;
  wire.run(kPin);
  ASSERT_TRUE(wire.initiator().card && wire.responder().card);
  const std::vector<std::string> eight(many.begin(), many.begin() + 8);
  EXPECT_EQ(wire.responder().card->hosts(), eight);
  EXPECT_EQ(wire.initiator().card->hosts(), eight);
}

TEST(PairingHandshake, AHelloOverThePacketLimitIsNeverSent) {
  // 128 characters of 201 bytes each: the hello would exceed 16384 bytes.
  std::string cluster = "e";
  for (int i = 0; i < 100; ++i) cluster += "\xCC\x81";
  std::string name;
  for (int i = 0; i < 128; ++i) name += cluster;
  auto initiator = PairingHandshake::initiator(localOf(0, name), kPin, std::nullopt, {}, kStart);
  EXPECT_TRUE(failedWith(initiator.connected(), S::sendFailed));
}

TEST(PairingHandshake, TheInitiatorChecksTheRespondersHello) {
  struct Case {
    const char* what;
    std::optional<Uuid> expected;
    bool sameSession;
  };
  for (const Case& c : {Case{"another session", std::nullopt, false},
                        Case{"another device than the one chosen", Uuid::random(), true}}) {
    SCOPED_TRACE(c.what);
    auto initiator = PairingHandshake::initiator(localOf(0, "Initiator"), kPin, c.expected, {}, kStart);
    const auto hello = packetsOf(initiator.connected().frames);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].kind, "hello");
    EXPECT_EQ(hello[0].id, pairingIdentity(0)->id());
    EXPECT_EQ(hello[0].name, "Initiator");
    ScriptedPeer responder;
    responder.crypto.session = c.sameSession ? hello[0].session : Uuid::random();
    EXPECT_TRUE(failedWith(initiator.receive(responder.hello().frame(), Date::now()), S::protocolMismatch));
  }
}

// ---- a responder against a scripted initiator ----

class PairingResponder : public ::testing::Test {
public:
  Step give(const Packet& packet) { return handshake.receive(packet.frame(), Date::now()); }
  // The hello, the initiator's guess with `pin` and this side's admission
  // with the right PIN; the scripted side ends up with the key.
  void helloAndExchange(const std::string& pin = kPin) {
    const auto hello = packetsOf(give(peer.hello()).frames);
    ASSERT_EQ(hello.size(), 1u);
    ASSERT_EQ(give(peer.exchangePacket(pin, own)).outcome, Outcome::guess);
    const auto exchange = packetsOf(handshake.admit(kPin, {"192.168.1.20"}, Date::now()).frames);
    ASSERT_EQ(exchange.size(), 1u);
    peer.finishExchange(exchange[0]);
  }
  // Then the cards: the scripted side's (right) card, and it opens this side's.
  void cards() {
    const auto theirs = packetsOf(give(peer.sealedCard(peer.cardJson())).frames);
    ASSERT_EQ(theirs.size(), 1u);
    peer.openCard(theirs[0]);
  }

  // Up to the hand-over of the initiator's card, and on to the stored card.
  void handOver() {
    helloAndExchange();
    cards();
    ASSERT_EQ(give(peer.confirmation("confirm", PairingWord::initiator)).outcome, Outcome::handOver);
  }
  void stored() {
    handOver();
    ASSERT_EQ(packetsOf(handshake.saved(true).frames).size(), 1u);
  }
  // A fresh attempt with a fresh scripted initiator.
  void restart() {
    handshake = PairingHandshake::responder(localOf(0, "Responder"), kStart);
    peer = ScriptedPeer();
  }

  const Uuid own = pairingIdentity(0)->id();
  PairingHandshake handshake = PairingHandshake::responder(localOf(0, "Responder"), kStart);
  ScriptedPeer peer;
};

TEST_F(PairingResponder, AFullRunFollowsTheWireFormatAndAsksForThePINOnlyForTheGuess) {
  // The hello arrives a byte at a time.
  std::vector<Bytes> frames;
  for (std::uint8_t byte : peer.hello().frame()) {
    Step step = handshake.receive(Bytes{byte}, Date::now());
    ASSERT_NE(step.outcome, Outcome::failed);
    for (Bytes& frame : step.frames) frames.push_back(std::move(frame));
  }
  const auto hello = packetsOf(frames);
  ASSERT_EQ(hello.size(), 1u) << "only the hello: the key exchange waits for the initiator's guess";
  EXPECT_EQ(hello[0].kind, "hello");
  EXPECT_EQ(hello[0].session, peer.crypto.session) << "the responder adopts the initiator's session";
  EXPECT_EQ(hello[0].id, own);
  EXPECT_EQ(hello[0].name, "Responder");
  EXPECT_FALSE(hello[0].data);
  EXPECT_TRUE(handshake.introduced());

  // The guess and the card in one chunk: the card waits behind the guess.
  Bytes batch = peer.exchangePacket(kPin, own).frame();
  Step guess = handshake.receive(batch, Date::now());
  EXPECT_EQ(guess.outcome, Outcome::guess);
  EXPECT_TRUE(guess.frames.empty());
  const auto exchange = packetsOf(handshake.admit(kPin, {"192.168.1.20"}, Date::now()).frames);
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(exchange[0].kind, "exchange");
  EXPECT_EQ(exchange[0].data->size(), 32u);
  EXPECT_FALSE(exchange[0].id || exchange[0].name);
  peer.finishExchange(exchange[0]);

  const auto card = packetsOf(give(peer.sealedCard(peer.cardJson())).frames);
  ASSERT_EQ(card.size(), 1u);
  const ConnectionCard opened = peer.openCard(card[0]);
  EXPECT_EQ(opened.id(), own);
  EXPECT_EQ(opened.name(), "Responder");
  EXPECT_EQ(opened.hosts(), std::vector<std::string>{"192.168.1.20"});
  EXPECT_NO_THROW(opened.validate(Date::now()));

  Step handOver = give(peer.confirmation("confirm", PairingWord::initiator));
  ASSERT_EQ(handOver.outcome, Outcome::handOver);
  EXPECT_EQ(handOver.card->id(), peer.id());
  const auto accepted = packetsOf(handshake.saved(true).frames);
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].kind, "accepted");
  EXPECT_TRUE(peer.crypto.validConfirmation(*accepted[0].data, PairingWord::responder));

  Step done = give(peer.confirmation("done", PairingWord::completion));
  EXPECT_EQ(done.outcome, Outcome::completed);
  EXPECT_TRUE(done.frames.empty());
  EXPECT_TRUE(handshake.isOver());
}

TEST_F(PairingResponder, ABadHelloIsAProtocolMismatch) {
  struct Case {
    const char* what;
    std::function<Bytes(ScriptedPeer&)> bytes;
  };
  auto hello = [](std::function<void(Packet&)> change) {
    return [change](ScriptedPeer& p) {
      Packet packet = p.hello();
      change(packet);
      return packet.frame();
    };
  };
  const Uuid own = this->own;
  const std::vector<Case> cases{
      {"version 2", hello([](Packet& h) { h.version = 2; })},
      {"wrong kind", hello([](Packet& h) { h.kind = "exchange"; })},
      {"unknown kind", hello([](Packet& h) { h.kind = "welcome"; })},
      {"no id", hello([](Packet& h) { h.id.reset(); })},
      {"no name", hello([](Packet& h) { h.name.reset(); })},
      {"empty name", hello([](Packet& h) { h.name = ""; })},
      {"129-character name", hello([](Packet& h) { h.name = std::string(129, 'n'); })},
      {"this device's own id", hello([own](Packet& h) { h.id = own; })},
      {"not JSON", [](ScriptedPeer&) { return FrameDecoder::encode(bytesOf("{nope"), 16384); }},
      {"not a packet", [](ScriptedPeer&) { return FrameDecoder::encode(bytesOf("[1,2]"), 16384); }},
      {"zero-length frame", [](ScriptedPeer&) { return Bytes{0, 0, 0, 0}; }},
      {"frame over 16384 bytes", [](ScriptedPeer&) { return Bytes{0, 0, 0x40, 0x01}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto responder = PairingHandshake::responder(localOf(0, "Responder"), kStart);
    EXPECT_TRUE(failedWith(responder.receive(c.bytes(peer), Date::now()), S::protocolMismatch));
    EXPECT_FALSE(responder.introduced());
  }
  EXPECT_EQ(packetsOf(give(peer.hello(std::string(128, 'n'))).frames).size(), 1u) << "128 characters are accepted";
}

TEST_F(PairingResponder, AGuessThatCouldNeverBeFinishedCostsNoAttempt) {
  struct Case {
    const char* what;
    std::function<Packet(ScriptedPeer&)> packet;
  };
  const std::vector<Case> cases{
      {"31 bytes", [](ScriptedPeer& p) { return p.withData("exchange", Bytes(31, 1)); }},
      {"33 bytes", [](ScriptedPeer& p) { return p.withData("exchange", Bytes(33, 1)); }},
      {"no data",
       [](ScriptedPeer& p) {
         Packet packet = p.withData("exchange", {});
         packet.data.reset();
         return packet;
       }},
      {"a card instead", [](ScriptedPeer& p) { return p.withData("card", Bytes(40, 1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handshake = PairingHandshake::responder(localOf(0, "Responder"), kStart);
    give(peer.hello());
    EXPECT_TRUE(failedWith(give(c.packet(peer)), S::protocolMismatch)) << "never a guess";
  }
}

TEST_F(PairingResponder, ReplayedAndReorderedPacketsEndTheAttempt) {
  struct Case {
    const char* what;
    // Sent after the hello and key exchange, while the card is awaited.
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
    restart();
    helloAndExchange();
    EXPECT_TRUE(failedWith(give(c.packet(peer)), c.status));
  }
}

TEST_F(PairingResponder, ACardThatDoesNotOpenOrFailsItsChecksIsRefused) {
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
    restart();
    helloAndExchange();
    Step step = give(c.packet(peer));
    EXPECT_TRUE(failedWith(step, c.status));
    EXPECT_FALSE(step.card) << "no unauthenticated card is handed over";
  }
}

TEST_F(PairingResponder, AWrongConfirmationIsAnAuthenticationFailure) {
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
    restart();
    helloAndExchange();
    cards();
    Step step = give(c.packet(peer));
    EXPECT_TRUE(failedWith(step, c.status));
    EXPECT_FALSE(step.card);
  }
}

TEST_F(PairingResponder, TheInitiatorsLastConfirmationMustVerify) {
  stored();
  EXPECT_TRUE(failedWith(give(peer.confirmation("done", PairingWord::initiator)), S::authenticationFailed));
}

TEST_F(PairingResponder, APacketWhileTheModelSavesIsAProtocolMismatchAndALateAnswerDoesNothing) {
  handOver();
  EXPECT_TRUE(failedWith(give(peer.confirmation("done", PairingWord::completion)), S::protocolMismatch));
  const Step late = handshake.saved(true);
  EXPECT_EQ(late.outcome, Outcome::failed);
  EXPECT_EQ(late.status, std::nullopt) << "an ended attempt has nothing more to report";
  EXPECT_TRUE(late.frames.empty());
}

TEST_F(PairingResponder, AModelThatCannotSaveEndsTheAttemptAndASecondAnswerIsIgnored) {
  handOver();
  EXPECT_TRUE(failedWith(handshake.saved(false), S::saveFailedPreserved));

  restart();
  stored();
  const Step again = handshake.saved(false);
  EXPECT_EQ(again.outcome, Outcome::proceed);
  EXPECT_TRUE(again.frames.empty());
}

// Where each phase's checks put a packet of version 2, and one whose kind
// is no packet's.
TEST_F(PairingResponder, EveryPhaseChecksVersionAndKind) {
  struct Case {
    const char* phase;
    std::function<void(PairingResponder&)> reach;
    S unknownKind;
  };
  const std::vector<Case> cases{
      {"hello", [](PairingResponder&) {}, S::protocolMismatch},
      {"exchange", [](PairingResponder& t) { t.give(t.peer.hello()); }, S::protocolMismatch},
      {"card", [](PairingResponder& t) { t.helloAndExchange(); }, S::protocolMismatch},
      {"confirm",
       [](PairingResponder& t) {
         t.helloAndExchange();
         t.cards();
       },
       S::authenticationFailed},
      {"done", [](PairingResponder& t) { t.stored(); }, S::authenticationFailed},
  };
  for (const Case& c : cases) {
    for (const bool version2 : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.phase << (version2 ? " version 2" : " unknown kind"));
      restart();
      c.reach(*this);
      ASSERT_EQ(handshake.phaseName(), c.phase);
      Packet packet = peer.withData(version2 ? "card" : "welcome", Bytes(32, 1));
      if (version2) packet.version = 2;
      EXPECT_TRUE(failedWith(give(packet), version2 ? S::protocolMismatch : c.unknownKind));
    }
  }
}

TEST_F(PairingResponder, TimeOutsGiveTheGuessThreeSecondsAndTheWholeAttemptTwelve) {
  struct Case {
    const char* what;
    std::function<void(PairingResponder&)> reach;
    double deadline;  // seconds after the start
    S status;
  };
  const std::vector<Case> cases{
      {"nothing said", [](PairingResponder&) {}, PairingHandshake::kGuessTimeout, S::timedOut},
      {"a hello only", [](PairingResponder& t) { t.give(t.peer.hello()); }, PairingHandshake::kGuessTimeout,
       S::timedOut},
      {"the guess admitted", [](PairingResponder& t) { t.helloAndExchange(); }, PairingHandshake::kSessionTimeout,
       S::timedOut},
      {"waiting for the model", [](PairingResponder& t) { t.handOver(); }, PairingHandshake::kSessionTimeout,
       S::timedOut},
      {"stored, waiting for the initiator's confirmation", [](PairingResponder& t) { t.stored(); },
       PairingHandshake::kSessionTimeout, S::completionFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    c.reach(*this);
    EXPECT_EQ(handshake.deadline(), kStart + c.deadline);
    const Step early = handshake.tick(kStart + c.deadline - 0.001);
    EXPECT_EQ(early.outcome, Outcome::proceed);
    EXPECT_TRUE(failedWith(handshake.tick(kStart + c.deadline), c.status));
  }
}

TEST_F(PairingResponder, ALostConnectionTellsItsCauseUntilThisSideHasStoredTheOther) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "not stored yet");
    restart();
    if (stored) {
      this->stored();
    } else {
      handOver();
    }
    // Once stored, what this side keeps stays, and the status says that the
    // other side did not confirm.
    EXPECT_TRUE(failedWith(handshake.lost(S::interrupted), stored ? S::completionFailed : S::interrupted));
    const Step after = handshake.receive(peer.confirmation("done", PairingWord::completion).frame(), Date::now());
    EXPECT_EQ(after.outcome, Outcome::failed);
    EXPECT_EQ(after.status, std::nullopt) << "an ended attempt has nothing more to report";
  }
}

TEST(PairingInitiator, OnceItHasStoredTheResponderALossIsACompletionFailure) {
  auto initiator = PairingHandshake::initiator(localOf(0, "Initiator"), kPin, std::nullopt, {}, kStart);
  auto responder = PairingHandshake::responder(localOf(1, "Responder"), kStart);
  Wire wire(initiator, responder);
  wire.initiator().saves = true;
  wire.run(kPin);
  ASSERT_EQ(wire.initiator().outcomes.back(), "completed");
  // Its final packet was handed over but the connection broke before it was sent.
  EXPECT_TRUE(failedWith(initiator.lost(S::interrupted), S::completionFailed));
}

}  // namespace
}  // namespace quandrel
