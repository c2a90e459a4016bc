#include "engine/pairing/pairing_session_crypto.h"

#include <gtest/gtest.h>

#include "engine/pairing/pairing_error.h"
#include "engine/pairing/pin_key_exchange.h"
#include "engine/pairing/pin_exchange_test_ids.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

using testing::kClient;
using testing::kServer;
using testing::kSession;

// Two sessions that ran the key exchange with the same PIN.
class PairingSessionCryptoTest : public ::testing::Test {
protected:
  void SetUp() override {
    PINKeyExchange a("314159", true, kSession, kClient, kServer);
    PINKeyExchange b("314159", false, kSession, kClient, kServer);
    initiator_.key = a.finish(b.message(), kSession);
    responder_.key = b.finish(a.message(), kSession);
  }

  void exchangeCards() {
    const Bytes initiatorCard = bytesOf(R"({"name":"Initiator"})");
    const Bytes responderCard = bytesOf(R"({"name":"Responder"})");
    initiator_.localCard = initiatorCard;
    responder_.remoteCard = responder_.openCard(initiator_.sealCard(initiatorCard));
    responder_.localCard = responderCard;
    initiator_.remoteCard = initiator_.openCard(responder_.sealCard(responderCard));
  }

  PairingSessionCrypto initiator_{kSession, true};
  PairingSessionCrypto responder_{kSession, false};
};

TEST_F(PairingSessionCryptoTest, CardsOpenOnTheOtherSideOnly) {
  const Bytes card = bytesOf(R"({"name":"Initiator"})");
  const Bytes sealed = initiator_.sealCard(card);
  EXPECT_EQ(sealed.size(), 12 + card.size() + 16);
  EXPECT_EQ(responder_.openCard(sealed), card);
  EXPECT_NE(initiator_.sealCard(card), sealed);  // a fresh nonce every time
  // Sealed under the initiator's word, it does not open as the responder's card.
  EXPECT_THROW(initiator_.openCard(sealed), Error<PairingError>);

  Bytes altered = sealed;
  altered[20] ^= 1;
  EXPECT_THROW(responder_.openCard(altered), Error<PairingError>);
  EXPECT_THROW(responder_.openCard(Bytes(27, 0)), Error<PairingError>);
}

TEST_F(PairingSessionCryptoTest, ConfirmationsAgreeAndDependOnTheWord) {
  EXPECT_THROW(initiator_.confirmationData(PairingWord::initiator), Error<PairingError>);
  exchangeCards();
  for (const PairingWord word : {PairingWord::initiator, PairingWord::responder, PairingWord::completion}) {
    EXPECT_EQ(initiator_.confirmationData(word), responder_.confirmationData(word));
    const auto mac = initiator_.confirmation(word);
    EXPECT_TRUE(responder_.validConfirmation(mac, word));
  }
  EXPECT_NE(initiator_.confirmationData(PairingWord::initiator), initiator_.confirmationData(PairingWord::responder));
  const auto mac = initiator_.confirmation(PairingWord::initiator);
  EXPECT_FALSE(responder_.validConfirmation(mac, PairingWord::completion));
  EXPECT_FALSE(responder_.validConfirmation(ByteSpan(mac.data(), 31), PairingWord::initiator));
  auto altered = mac;
  altered[0] ^= 0x80;
  EXPECT_FALSE(responder_.validConfirmation(altered, PairingWord::initiator));
}

TEST_F(PairingSessionCryptoTest, WrongPINFailsAtTheFirstCard) {
  PINKeyExchange a("314159", true, kSession, kClient, kServer);
  PINKeyExchange b("314158", false, kSession, kClient, kServer);
  initiator_.key = a.finish(b.message(), kSession);
  responder_.key = b.finish(a.message(), kSession);
  try {
    responder_.openCard(initiator_.sealCard(bytesOf("{}")));
    FAIL() << "opened";
  } catch (const Error<PairingError>& e) {
    EXPECT_EQ(e.code(), PairingError::authenticationFailed);
  }
}

TEST(PairingSessionCrypto, NothingWithoutAKey) {
  PairingSessionCrypto crypto{kSession, true};
  crypto.localCard = Bytes{1};
  crypto.remoteCard = Bytes{2};
  for (const auto& action : std::initializer_list<std::function<void()>>{
           [&] { crypto.sealCard(Bytes{1}); }, [&] { crypto.openCard(Bytes(40, 0)); },
           [&] { crypto.confirmation(PairingWord::initiator); }}) {
    try {
      action();
      ADD_FAILURE() << "no error";
    } catch (const Error<PairingError>& e) {
      EXPECT_EQ(e.code(), PairingError::protocolViolation);
    }
  }
}

}  // namespace
}  // namespace quandrel
