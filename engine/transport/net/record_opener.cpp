#include "engine/transport/net/record_opener.h"

#include <openssl/digest.h>
#include <openssl/err.h>
#include <openssl/hkdf.h>
#include <openssl/mem.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace quandrel::net {

struct RecordOpener::Suite {
  std::uint16_t id;
  const EVP_AEAD* (*aead)();
  const EVP_MD* (*digest)();
  std::size_t keyBytes;
};

namespace {

constexpr std::uint8_t kOpenerApplicationData = 23;
constexpr std::uint8_t kOpenerAlert = 21;
constexpr std::uint8_t kOpenerHandshake = 22;
constexpr std::uint8_t kOpenerNewSessionTicket = 4;
constexpr std::uint8_t kOpenerKeyUpdate = 24;
constexpr std::size_t kOpenerLargestPlaintext = 1u << 14;
constexpr std::size_t kOpenerLargestSealed = (1u << 14) + 256;
constexpr std::size_t kOpenerTagBytes = 16;
// Post-handshake messages are small; a session ticket is the largest.
constexpr std::size_t kOpenerLargestMessage = 1u << 16;
// Records in a row without data (empty ones, tickets, key updates) before
// the other side is taken to be flooding.
constexpr unsigned kOpenerMostWithoutData = 32;

RecordOpener::Opened openerFailure(std::string description, std::optional<std::uint8_t> alert) {
  RecordOpener::Opened opened;
  opened.outcome = RecordOpener::Outcome::failed;
  opened.error = NetworkError::tls(SSL_ERROR_SSL, std::move(description));
  opened.alert = alert;
  return opened;
}

const RecordOpener::Suite kOpenerSuites[] = {
    {0x1301, EVP_aead_aes_128_gcm, EVP_sha256, 16},
    {0x1302, EVP_aead_aes_256_gcm, EVP_sha384, 32},
    {0x1303, EVP_aead_chacha20_poly1305, EVP_sha256, 32},
};

const RecordOpener::Suite* findOpenerSuite(std::uint16_t id) {
  for (const RecordOpener::Suite& suite : kOpenerSuites)
    if (suite.id == id) return &suite;
  return nullptr;
}

}  // namespace

std::unique_ptr<RecordOpener> RecordOpener::fromConnection(const SSL* ssl) {
  if (ssl == nullptr || SSL_is_dtls(ssl) || SSL_version(ssl) != TLS1_3_VERSION || SSL_in_init(ssl) ||
      SSL_pending(ssl) != 0)
    return nullptr;
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
  if (cipher == nullptr) return nullptr;
  bssl::Span<const std::uint8_t> read;
  bssl::Span<const std::uint8_t> write;
  if (!bssl::SSL_get_traffic_secrets(ssl, &read, &write)) return nullptr;
  return make(SSL_CIPHER_get_protocol_id(cipher), ByteSpan(read.data(), read.size()), SSL_get_read_sequence(ssl));
}

std::unique_ptr<RecordOpener> RecordOpener::make(std::uint16_t suiteId, ByteSpan secret, std::uint64_t sequence) {
  const Suite* suite = findOpenerSuite(suiteId);
  if (suite == nullptr || secret.size() != EVP_MD_size(suite->digest())) return nullptr;
  std::unique_ptr<RecordOpener> opener(new RecordOpener(*suite, secret, sequence));
  if (!opener->keyed_) return nullptr;
  return opener;
}

RecordOpener::RecordOpener(const Suite& suite, ByteSpan secret, std::uint64_t sequence)
    : suite_(suite), sequence_(sequence) {
  std::memcpy(secret_.data(), secret.data(), secret.size());
  keyed_ = installKeys();
}

RecordOpener::~RecordOpener() {
  OPENSSL_cleanse(secret_.data(), secret_.size());
  OPENSSL_cleanse(iv_.data(), iv_.size());
}

bool RecordOpener::expandLabel(const EVP_MD* digest, ByteSpan secret, const char* label, std::uint8_t* out,
                               std::size_t outBytes) {
  constexpr char kPrefix[] = "tls13 ";
  const std::size_t labelBytes = std::strlen(label);
  std::uint8_t info[2 + 1 + 255 + 1];
  const std::size_t fullLabel = sizeof kPrefix - 1 + labelBytes;
  if (fullLabel > 255 || outBytes > 0xFFFF) return false;
  std::size_t at = 0;
  info[at++] = static_cast<std::uint8_t>(outBytes >> 8);
  info[at++] = static_cast<std::uint8_t>(outBytes);
  info[at++] = static_cast<std::uint8_t>(fullLabel);
  std::memcpy(info + at, kPrefix, sizeof kPrefix - 1);
  at += sizeof kPrefix - 1;
  std::memcpy(info + at, label, labelBytes);
  at += labelBytes;
  info[at++] = 0;  // empty context
  return HKDF_expand(out, outBytes, digest, secret.data(), secret.size(), info, at) == 1;
}

bool RecordOpener::installKeys() {
  const EVP_MD* digest = suite_.digest();
  const ByteSpan secret(secret_.data(), EVP_MD_size(digest));
  std::array<std::uint8_t, 32> key{};
  bool ok = expandLabel(digest, secret, "key", key.data(), suite_.keyBytes) &&
            expandLabel(digest, secret, "iv", iv_.data(), iv_.size());
  if (ok) {
    context_.Reset();
    ok = EVP_AEAD_CTX_init(context_.get(), suite_.aead(), key.data(), suite_.keyBytes, kOpenerTagBytes, nullptr) == 1;
  }
  OPENSSL_cleanse(key.data(), key.size());
  return ok;
}

bool RecordOpener::updateKeys() {
  const EVP_MD* digest = suite_.digest();
  const std::size_t size = EVP_MD_size(digest);
  std::array<std::uint8_t, 48> next{};
  const bool ok = expandLabel(digest, ByteSpan(secret_.data(), size), "traffic upd", next.data(), size);
  secret_ = next;
  OPENSSL_cleanse(next.data(), next.size());
  sequence_ = 0;
  return ok && installKeys();
}

std::size_t RecordOpener::roomFor(ByteSpan input) const {
  if (input.size() < kHeaderBytes) return 0;
  const std::size_t length = (std::size_t{input[3]} << 8) | input[4];
  if (input[0] != kOpenerApplicationData || length > kOpenerLargestSealed || length < kOpenerTagBytes ||
      input.size() - kHeaderBytes < length)
    return 0;
  return length - kOpenerTagBytes;
}

RecordOpener::Opened RecordOpener::open(ByteSpan input, std::uint8_t* out, std::size_t room) {
  if (input.size() < kHeaderBytes) return {};
  if (input[0] != kOpenerApplicationData)
    return openerFailure("a record of type " + std::to_string(input[0]) + " came where only sealed records may",
                         SSL_AD_UNEXPECTED_MESSAGE);
  if (input[1] != 3 || input[2] != 3)
    return openerFailure("a record with a wrong version number", SSL_AD_PROTOCOL_VERSION);
  const std::size_t length = (std::size_t{input[3]} << 8) | input[4];
  if (length > kOpenerLargestSealed) return openerFailure("a record longer than allowed", SSL_AD_RECORD_OVERFLOW);
  if (input.size() - kHeaderBytes < length) return {};
  if (length <= kOpenerTagBytes) return openerFailure("a record too short to hold anything", SSL_AD_DECODE_ERROR);
  if (room < length - kOpenerTagBytes) return openerFailure("no room to open a record", SSL_AD_INTERNAL_ERROR);
  if (sequence_ == std::numeric_limits<std::uint64_t>::max())
    return openerFailure("the records' sequence number would wrap", SSL_AD_INTERNAL_ERROR);

  std::array<std::uint8_t, 12> nonce = iv_;
  for (std::size_t i = 0; i < 8; ++i) nonce[nonce.size() - 1 - i] ^= static_cast<std::uint8_t>(sequence_ >> (8 * i));
  std::size_t opened = 0;
  if (EVP_AEAD_CTX_open(context_.get(), out, &opened, room, nonce.data(), nonce.size(), input.data() + kHeaderBytes,
                        length, input.data(), kHeaderBytes) != 1) {
    ERR_clear_error();
    return openerFailure("a record failed its authentication", SSL_AD_BAD_RECORD_MAC);
  }
  ++sequence_;
  // The content type is the last byte that is not zero padding.
  while (opened > 0 && out[opened - 1] == 0) --opened;
  if (opened == 0) return openerFailure("a record without a content type", SSL_AD_UNEXPECTED_MESSAGE);
  const std::uint8_t type = out[--opened];
  if (opened > kOpenerLargestPlaintext)
    return openerFailure("a record's plaintext longer than allowed", SSL_AD_RECORD_OVERFLOW);

  Opened result;
  result.consumed = kHeaderBytes + length;
  if (type != kOpenerHandshake && !handshake_.empty())
    result = openerFailure("a handshake message cut by another record", SSL_AD_UNEXPECTED_MESSAGE);
  else if (type == kOpenerApplicationData && opened > 0) {
    withoutData_ = 0;
    result.outcome = Outcome::data;
    result.bytes = opened;
  } else if (type == kOpenerApplicationData)
    result = withoutData(result);
  else if (type == kOpenerAlert)
    result = alertRecord(out, opened);
  else if (type == kOpenerHandshake)
    result = handshakeRecord(out, opened);
  else
    result = openerFailure("a record of inner type " + std::to_string(type) + " after the handshake",
                           SSL_AD_UNEXPECTED_MESSAGE);
  result.consumed = kHeaderBytes + length;
  return result;
}

RecordOpener::Opened RecordOpener::withoutData(Opened opened) {
  if (++withoutData_ > kOpenerMostWithoutData)
    return openerFailure("too many records in a row without data", SSL_AD_UNEXPECTED_MESSAGE);
  opened.outcome = Outcome::nothing;
  return opened;
}

RecordOpener::Opened RecordOpener::alertRecord(const std::uint8_t* data, std::size_t size) {
  if (size != 2) return openerFailure("a malformed alert", SSL_AD_DECODE_ERROR);
  constexpr std::uint8_t kWarning = 1;
  if (data[0] == kWarning && data[1] == SSL_AD_CLOSE_NOTIFY) {
    Opened opened;
    opened.outcome = Outcome::ended;
    return opened;
  }
  if (data[0] == kWarning && data[1] == SSL_AD_USER_CANCELLED) return withoutData({});
  // The other side ended the connection: nothing goes back.
  return openerFailure(std::string("the other side sent the alert \"") + SSL_alert_desc_string_long(data[1]) + "\"",
                       std::nullopt);
}

RecordOpener::Opened RecordOpener::handshakeRecord(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return openerFailure("an empty handshake record", SSL_AD_UNEXPECTED_MESSAGE);
  handshake_.insert(handshake_.end(), data, data + size);
  Opened opened;
  std::size_t at = 0;
  while (handshake_.size() - at >= 4) {
    const std::uint8_t* message = handshake_.data() + at;
    const std::size_t length = (std::size_t{message[1]} << 16) | (std::size_t{message[2]} << 8) |
                               std::size_t{message[3]};
    if (length > kOpenerLargestMessage) return openerFailure("a handshake message too long", SSL_AD_DECODE_ERROR);
    if (handshake_.size() - at - 4 < length) break;
    at += 4 + length;
    if (message[0] == kOpenerNewSessionTicket) continue;
    if (message[0] != kOpenerKeyUpdate)
      return openerFailure("handshake message " + std::to_string(message[0]) + " after the handshake",
                           SSL_AD_UNEXPECTED_MESSAGE);
    if (length != 1) return openerFailure("a malformed key update", SSL_AD_DECODE_ERROR);
    if (message[4] > 1) return openerFailure("a key update of an unknown kind", SSL_AD_ILLEGAL_PARAMETER);
    // The next record is sealed with the new keys: nothing may follow here.
    if (at != handshake_.size())
      return openerFailure("a key update not at its record's end", SSL_AD_UNEXPECTED_MESSAGE);
    opened.updateRequested = opened.updateRequested || message[4] == 1;
    if (!updateKeys()) return openerFailure("the next read keys could not be made", SSL_AD_INTERNAL_ERROR);
  }
  handshake_.erase(handshake_.begin(), handshake_.begin() + static_cast<std::ptrdiff_t>(at));
  if (handshake_.size() > kOpenerLargestMessage + 4)
    return openerFailure("a handshake message too long", SSL_AD_DECODE_ERROR);
  return withoutData(opened);
}

}  // namespace quandrel::net
