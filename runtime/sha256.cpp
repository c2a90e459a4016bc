#include "runtime/sha256.h"

#include <openssl/mem.h>
#include <openssl/sha.h>

#include <cstring>

namespace quandrel {
namespace {

static_assert(sizeof(SHA256_CTX) <= 112 && alignof(SHA256_CTX) <= 8);

SHA256_CTX* context(std::array<std::uint8_t, 112>& storage) { return reinterpret_cast<SHA256_CTX*>(storage.data()); }

}  // namespace

Sha256::Sha256() { reset(); }
Sha256::Sha256(const Sha256& other) = default;
Sha256& Sha256::operator=(const Sha256& other) = default;
Sha256::~Sha256() { OPENSSL_cleanse(context_.data(), context_.size()); }

void Sha256::reset() { SHA256_Init(context(context_)); }

void Sha256::update(ByteSpan data) {
  if (!data.empty()) SHA256_Update(context(context_), data.data(), data.size());
}

void Sha256::update(std::string_view data) {
  update(ByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  SHA256_Final(digest.data(), context(context_));
  return digest;
}

std::string Sha256::finishHex() { return hex(finish()); }

std::string Sha256::hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::string sha256Hex(ByteSpan data) {
  Sha256 hash;
  hash.update(data);
  return hash.finishHex();
}

std::string sha256Hex(std::string_view data) {
  Sha256 hash;
  hash.update(data);
  return hash.finishHex();
}

}  // namespace quandrel
