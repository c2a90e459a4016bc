#include "engine/transport/net/datagram_cookie.h"

#include <openssl/crypto.h>
#include <openssl/digest.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quandrel::net {

namespace {

bool startsWith(ByteSpan datagram, std::string_view magic) {
  return datagram.size() >= magic.size() && std::equal(magic.begin(), magic.end(), datagram.begin());
}

void append(Bytes& out, std::string_view magic) { out.insert(out.end(), magic.begin(), magic.end()); }

template <std::size_t N>
void append(Bytes& out, const std::array<std::uint8_t, N>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void fillRandom(std::uint8_t* out, std::size_t size) {
  // Without randomness there is no secret to prove anything with.
  if (RAND_bytes(out, size) != 1) std::abort();
}

}  // namespace

DatagramCookie::DatagramCookie() { fillRandom(key_.data(), key_.size()); }

DatagramCookie::Cookie DatagramCookie::cookieFor(const Endpoint& from, std::int64_t period) const {
  std::array<std::uint8_t, 14> message{};
  std::copy(from.address.octets.begin(), from.address.octets.end(), message.begin());
  message[4] = static_cast<std::uint8_t>(from.port >> 8);
  message[5] = static_cast<std::uint8_t>(from.port);
  for (int i = 0; i < 8; ++i)
    message[6 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(period) >> (56 - 8 * i));
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key_.data(), key_.size(), message.data(), message.size(), mac.data(), &length);
  Cookie cookie{};
  std::copy_n(mac.begin(), cookie.size(), cookie.begin());
  return cookie;
}

std::optional<Bytes> DatagramCookie::answer(ByteSpan datagram, const Endpoint& from, double now) const {
  if (!isKnock(datagram)) return std::nullopt;
  Bytes out;
  out.reserve(kAnswerBytes);
  append(out, kAnswerMagic);
  out.insert(out.end(), datagram.begin() + kMagicBytes, datagram.begin() + kMagicBytes + kNonceBytes);
  append(out, cookieFor(from, static_cast<std::int64_t>(std::floor(now / kPeriod))));
  return out;
}

std::optional<ByteSpan> DatagramCookie::proven(ByteSpan datagram, const Endpoint& from, double now) const {
  if (datagram.size() <= kProofBytes || !startsWith(datagram, kProofMagic)) return std::nullopt;
  const std::uint8_t* presented = datagram.data() + kMagicBytes;
  const auto period = static_cast<std::int64_t>(std::floor(now / kPeriod));
  for (const std::int64_t candidate : {period, period - 1}) {
    const Cookie expected = cookieFor(from, candidate);
    if (CRYPTO_memcmp(expected.data(), presented, expected.size()) == 0) return datagram.subspan(kProofBytes);
  }
  return std::nullopt;
}

DatagramCookie::Nonce DatagramCookie::randomNonce() {
  Nonce nonce{};
  fillRandom(nonce.data(), nonce.size());
  return nonce;
}

Bytes DatagramCookie::knock(const Nonce& nonce) {
  Bytes out;
  out.reserve(kKnockBytes);
  append(out, kKnockMagic);
  append(out, nonce);
  out.resize(kKnockBytes, 0);
  return out;
}

std::optional<DatagramCookie::Cookie> DatagramCookie::cookieOf(ByteSpan answer, const Nonce& nonce) {
  if (answer.size() != kAnswerBytes || !startsWith(answer, kAnswerMagic) ||
      !std::equal(nonce.begin(), nonce.end(), answer.begin() + kMagicBytes))
    return std::nullopt;
  Cookie cookie{};
  std::copy_n(answer.begin() + kMagicBytes + kNonceBytes, cookie.size(), cookie.begin());
  return cookie;
}

Bytes DatagramCookie::prove(const Cookie& cookie, ByteSpan datagram) {
  Bytes out;
  out.reserve(kProofBytes + datagram.size());
  append(out, kProofMagic);
  append(out, cookie);
  out.insert(out.end(), datagram.begin(), datagram.end());
  return out;
}

ByteSpan DatagramCookie::withoutProof(ByteSpan datagram) {
  if (datagram.size() > kProofBytes && startsWith(datagram, kProofMagic)) return datagram.subspan(kProofBytes);
  return datagram;
}

bool DatagramCookie::isKnock(ByteSpan datagram) {
  return datagram.size() == kKnockBytes && startsWith(datagram, kKnockMagic);
}

}  // namespace quandrel::net
