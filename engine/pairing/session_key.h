#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <openssl/mem.h>

namespace quandrel {

// A 256-bit secret (the key of one pairing). Its bytes are wiped whenever a
// copy is destroyed or overwritten. Never log it.
class SessionKey {
public:
  static constexpr std::size_t kSize = 32;

  SessionKey() = default;
  explicit SessionKey(std::span<const std::uint8_t, kSize> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }
  SessionKey(const SessionKey&) = default;
  SessionKey& operator=(const SessionKey& other) {
    bytes_ = other.bytes_;
    return *this;
  }
  ~SessionKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }

  // Constant-time comparison.
  friend bool operator==(const SessionKey& a, const SessionKey& b) {
    return CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), kSize) == 0;
  }

private:
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace quandrel
