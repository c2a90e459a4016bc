#include "engine/pairing/pin_key_exchange.h"

#include <set>

#include <gtest/gtest.h>

#include "engine/pairing/pairing_session_crypto.h"
#include "engine/pairing/pin_exchange_test_ids.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

using testing::kClient;
using testing::kServer;
using testing::kSession;

struct Side {
  std::string pin = "042917";
  Uuid session = kSession;
  Uuid client = kClient;
  Uuid server = kServer;
};

// Runs both sides of one exchange and returns (initiator key, responder key).
std::pair<SessionKey, SessionKey> exchange(const Side& initiator, const Side& responder) {
  PINKeyExchange a(initiator.pin, true, initiator.session, initiator.client, initiator.server);
  PINKeyExchange b(responder.pin, false, responder.session, responder.client, responder.server);
  return {a.finish(b.message(), initiator.session), b.finish(a.message(), responder.session)};
}

PairingError errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error<PairingError>& e) {
    return e.code();
  }
  ADD_FAILURE() << "no error";
  return PairingError::expired;
}

TEST(PINKeyExchange, PINRule) {
  const std::pair<std::string, bool> cases[] = {
      {"000000", true},   {"123456", true},    {"12345", false},   {"1234567", false}, {"12345a", false},
      {" 123456", false}, {"123456 ", false},  {"12345\n", false}, {"", false},
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96", false},  // full-width digits
  };
  for (const auto& [pin, valid] : cases) EXPECT_EQ(PINKeyExchange::validPIN(pin), valid) << pin;
}

TEST(PINKeyExchange, RandomPINsAreValidAndVary) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string pin = PINKeyExchange::randomPIN();
    EXPECT_TRUE(PINKeyExchange::validPIN(pin)) << pin;
    seen.insert(pin);
  }
  EXPECT_GT(seen.size(), 60u);
}

TEST(PINKeyExchange, SameInputsGiveTheSameKeyOnBothSides) {
  const auto [initiatorKey, responderKey] = exchange(Side{}, Side{});
  EXPECT_TRUE(initiatorKey == responderKey);
  // A second run with the same PIN gives a fresh key.
  EXPECT_FALSE(exchange(Side{}, Side{}).first == initiatorKey);
}

TEST(PINKeyExchange, AnyDifferenceGivesDifferentKeysAndTheCardDoesNotOpen) {
  Side wrongPIN;
  wrongPIN.pin = "042918";
  Side otherSession;
  otherSession.session = Uuid::random();
  Side otherClient;
  otherClient.client = Uuid::random();
  Side otherServer;
  otherServer.server = Uuid::random();
  for (const Side& responder : {wrongPIN, otherSession, otherClient, otherServer}) {
    auto [initiatorKey, responderKey] = exchange(Side{}, responder);
    EXPECT_FALSE(initiatorKey == responderKey);

    PairingSessionCrypto initiator{kSession, true};
    initiator.key = initiatorKey;
    PairingSessionCrypto receiver{kSession, false};
    receiver.key = responderKey;
    const Bytes sealed = initiator.sealCard(bytesOf("{\"card\":1}"));
    EXPECT_EQ(errorOf([&] { receiver.openCard(sealed); }), PairingError::authenticationFailed);
  }
}

TEST(PINKeyExchange, RefusedConstruction) {
  EXPECT_EQ(errorOf([] { PINKeyExchange("12345", true, kSession, kClient, kServer); }), PairingError::invalidPIN);
  EXPECT_EQ(errorOf([] { PINKeyExchange("123456", true, kSession, kClient, kClient); }), PairingError::invalidPIN);
}

TEST(PINKeyExchange, FinishIsTakenOnce) {
  PINKeyExchange peer("123456", false, kSession, kClient, kServer);
  const Bytes message(peer.message().begin(), peer.message().end());
  Bytes shorter(message.begin(), message.end() - 1);
  Bytes longer = message;
  longer.push_back(0);

  PINKeyExchange a("123456", true, kSession, kClient, kServer);
  EXPECT_EQ(errorOf([&] { a.finish(shorter, kSession); }), PairingError::protocolViolation);
  EXPECT_EQ(errorOf([&] { a.finish(longer, kSession); }), PairingError::protocolViolation);
  EXPECT_FALSE(a.consumed());  // a wrong size does not consume the exchange
  EXPECT_NO_THROW(a.finish(message, kSession));
  EXPECT_EQ(errorOf([&] { a.finish(message, kSession); }), PairingError::protocolViolation);

  // A message that yields no key (no point of the curve) still consumes it.
  PINKeyExchange b("123456", true, kSession, kClient, kServer);
  EXPECT_EQ(errorOf([&] { b.finish(Bytes(32, 0x02), kSession); }), PairingError::authenticationFailed);
  EXPECT_TRUE(b.consumed());
  EXPECT_EQ(errorOf([&] { b.finish(message, kSession); }), PairingError::protocolViolation);
}

}  // namespace
}  // namespace quandrel
