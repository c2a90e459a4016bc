#pragma once

// Streaming SHA-256 (FIPS 180-4) for file digests. A digest travels as its
// text form: 64 lower-case hexadecimal characters.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/bytes.h"

namespace quandrel {

class Sha256 {
public:
  static constexpr std::size_t kDigestBytes = 32;
  using Digest = std::array<std::uint8_t, kDigestBytes>;

  Sha256();
  // Copies carry the running state: finishing a copy leaves the original
  // able to go on.
  Sha256(const Sha256&);
  Sha256& operator=(const Sha256&);
  ~Sha256();

  // Adds bytes to the running hash. Must not follow `finish`.
  void update(ByteSpan data);
  void update(std::string_view data);
  // The digest of everything added. Call once; the object is spent afterwards
  // (`reset` starts it again).
  Digest finish();
  // `finish` written as 64 lower-case hexadecimal characters.
  std::string finishHex();
  // Back to the state of a new object.
  void reset();

  // Each byte as two lower-case hexadecimal digits, no separators.
  static std::string hex(const Digest& digest);

private:
  // Storage of the crypto library's context, kept opaque so that users of
  // this header need none of its headers; its size is checked where it is used.
  alignas(8) std::array<std::uint8_t, 112> context_;
};

// The digest of `data` as 64 lower-case hexadecimal characters.
std::string sha256Hex(ByteSpan data);
std::string sha256Hex(std::string_view data);

}  // namespace quandrel
