#include "engine/pairing/pin_key_exchange.h"

#include <openssl/curve25519.h>
#include <openssl/digest.h>
#include <openssl/hkdf.h>
#include <openssl/mem.h>
#include <openssl/rand.h>

#include "engine/pairing/pairing_key_schedule.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

namespace labels = pairing_key_schedule;

std::string identities(const Uuid& session, const Uuid& client, const Uuid& server) {
  return session.toString() + "/" + client.toString() + "/" + server.toString();
}

const std::uint8_t* bytesOfText(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

bool PINKeyExchange::validPIN(std::string_view pin) {
  if (pin.size() != kPINLength) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string PINKeyExchange::randomPIN() {
  // 32-bit draws below the largest multiple of 10^6 are uniform modulo 10^6.
  constexpr std::uint32_t kRange = 1000000;
  constexpr std::uint32_t kLimit = (0xFFFFFFFFu / kRange) * kRange;
  std::uint32_t draw = 0;
  do {
    RAND_bytes(reinterpret_cast<std::uint8_t*>(&draw), sizeof draw);
  } while (draw >= kLimit);
  std::uint32_t value = draw % kRange;
  OPENSSL_cleanse(&draw, sizeof draw);
  std::string pin(kPINLength, '0');
  for (std::size_t i = kPINLength; i-- > 0;) {
    pin[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return pin;
}

PINKeyExchange::PINKeyExchange(std::string_view pin, bool initiator, const Uuid& session, const Uuid& client,
                               const Uuid& server) {
  if (!validPIN(pin) || client == server) fail(PairingError::invalidPIN);
  const std::string tail = identities(session, client, server);
  const std::string initiatorName = std::string(labels::kInitiatorNamePrefix) + tail;
  const std::string responderName = std::string(labels::kResponderNamePrefix) + tail;
  const std::string& own = initiator ? initiatorName : responderName;
  const std::string& peer = initiator ? responderName : initiatorName;

  context_ = SPAKE2_CTX_new(initiator ? spake2_role_alice : spake2_role_bob, bytesOfText(own), own.size(),
                            bytesOfText(peer), peer.size());
  if (!context_) fail(PairingError::protocolViolation);
  std::size_t length = 0;
  if (!SPAKE2_generate_msg(context_, message_.data(), &length, message_.size(), bytesOfText(pin), pin.size()) ||
      length != kMessageSize) {
    SPAKE2_CTX_free(context_);
    context_ = nullptr;
    fail(PairingError::protocolViolation);
  }
}

PINKeyExchange::~PINKeyExchange() {
  if (context_) SPAKE2_CTX_free(context_);
}

SessionKey PINKeyExchange::finish(ByteSpan peerMessage, const Uuid& session) {
  if (consumed_ || peerMessage.size() != kMessageSize) fail(PairingError::protocolViolation);
  consumed_ = true;

  std::array<std::uint8_t, SPAKE2_MAX_KEY_SIZE> material{};
  std::size_t materialLength = 0;
  const int processed =
      SPAKE2_process_msg(context_, material.data(), &materialLength, material.size(), peerMessage.data(), kMessageSize);
  if (!processed || materialLength < 1) {
    OPENSSL_cleanse(material.data(), material.size());
    fail(PairingError::authenticationFailed);
  }

  const std::string salt = session.toString();
  std::array<std::uint8_t, SessionKey::kSize> derived{};
  const int ok = HKDF(derived.data(), derived.size(), EVP_sha256(), material.data(), materialLength,
                      bytesOfText(salt), salt.size(), bytesOfText(labels::kKeyDerivationInfo),
                      labels::kKeyDerivationInfo.size());
  OPENSSL_cleanse(material.data(), material.size());
  if (!ok) {
    OPENSSL_cleanse(derived.data(), derived.size());
    fail(PairingError::authenticationFailed);
  }
  SessionKey key(derived);
  OPENSSL_cleanse(derived.data(), derived.size());
  return key;
}

}  // namespace quandrel
