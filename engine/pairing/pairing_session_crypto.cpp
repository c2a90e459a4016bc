#include "engine/pairing/pairing_session_crypto.h"

#include <openssl/aead.h>
#include <openssl/digest.h>
#include <openssl/hmac.h>
#include <openssl/mem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "engine/pairing/pairing_error.h"
#include "engine/pairing/pairing_key_schedule.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

namespace labels = pairing_key_schedule;

std::string_view textOfWord(PairingWord word) {
  switch (word) {
    case PairingWord::initiator: return labels::kInitiatorWord;
    case PairingWord::responder: return labels::kResponderWord;
    case PairingWord::completion: return labels::kCompletionWord;
  }
  return {};
}

Bytes labelled(std::string_view label, PairingWord word, const Uuid& session) {
  std::string text(label);
  text.append(textOfWord(word)).append("/").append(session.toString());
  return bytesOf(text);
}

void appendDigest(Bytes& out, const Bytes& data) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(data.data(), data.size(), digest.data());
  out.insert(out.end(), digest.begin(), digest.end());
}

// An AEAD context keyed with the session key, released on scope exit.
class GcmContext {
public:
  explicit GcmContext(const SessionKey& key) {
    if (!EVP_AEAD_CTX_init(&context_, EVP_aead_aes_256_gcm(), key.bytes().data(), key.bytes().size(),
                           EVP_AEAD_DEFAULT_TAG_LENGTH, nullptr))
      fail(PairingError::protocolViolation);
  }
  ~GcmContext() { EVP_AEAD_CTX_cleanup(&context_); }
  GcmContext(const GcmContext&) = delete;
  GcmContext& operator=(const GcmContext&) = delete;
  const EVP_AEAD_CTX* get() const { return &context_; }

private:
  EVP_AEAD_CTX context_{};
};

}  // namespace

Bytes PairingSessionCrypto::associatedData(PairingWord word) const {
  return labelled(labels::kCardLabel, word, session);
}

Bytes PairingSessionCrypto::confirmationData(PairingWord word) const {
  if (!localCard || !remoteCard) fail(PairingError::protocolViolation);
  const Bytes& initiatorCard = initiating ? *localCard : *remoteCard;
  const Bytes& responderCard = initiating ? *remoteCard : *localCard;
  Bytes data = labelled(labels::kConfirmationLabel, word, session);
  appendDigest(data, initiatorCard);
  appendDigest(data, responderCard);
  return data;
}

std::array<std::uint8_t, PairingSessionCrypto::kConfirmationSize> PairingSessionCrypto::confirmation(
    PairingWord word) const {
  if (!key) fail(PairingError::protocolViolation);
  const Bytes data = confirmationData(word);
  std::array<std::uint8_t, kConfirmationSize> mac{};
  unsigned length = 0;
  if (!HMAC(EVP_sha256(), key->bytes().data(), key->bytes().size(), data.data(), data.size(), mac.data(), &length) ||
      length != kConfirmationSize)
    fail(PairingError::protocolViolation);
  return mac;
}

bool PairingSessionCrypto::validConfirmation(ByteSpan received, PairingWord word) const {
  const auto expected = confirmation(word);
  if (received.size() != expected.size()) return false;
  return CRYPTO_memcmp(received.data(), expected.data(), expected.size()) == 0;
}

Bytes PairingSessionCrypto::sealCard(ByteSpan plaintext) const {
  if (!key) fail(PairingError::protocolViolation);
  const GcmContext context(*key);
  const Bytes ad = associatedData(initiating ? PairingWord::initiator : PairingWord::responder);
  Bytes sealed(kNonceSize + plaintext.size() + kTagSize);
  RAND_bytes(sealed.data(), kNonceSize);
  std::size_t length = 0;
  if (!EVP_AEAD_CTX_seal(context.get(), sealed.data() + kNonceSize, &length, sealed.size() - kNonceSize,
                         sealed.data(), kNonceSize, plaintext.data(), plaintext.size(), ad.data(), ad.size()) ||
      length != plaintext.size() + kTagSize)
    fail(PairingError::protocolViolation);
  return sealed;
}

Bytes PairingSessionCrypto::openCard(ByteSpan sealed) const {
  if (!key) fail(PairingError::protocolViolation);
  if (sealed.size() < kNonceSize + kTagSize) fail(PairingError::authenticationFailed);
  const GcmContext context(*key);
  const Bytes ad = associatedData(initiating ? PairingWord::responder : PairingWord::initiator);
  const std::size_t cipherLength = sealed.size() - kNonceSize;
  Bytes plaintext(cipherLength - kTagSize);
  std::size_t length = 0;
  if (!EVP_AEAD_CTX_open(context.get(), plaintext.data(), &length, plaintext.size(), sealed.data(), kNonceSize,
                         sealed.data() + kNonceSize, cipherLength, ad.data(), ad.size()))
    fail(PairingError::authenticationFailed);
  plaintext.resize(length);
  return plaintext;
}

}  // namespace quandrel
