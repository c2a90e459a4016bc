#pragma once

#include <openssl/evp.h>

#include "runtime/bytes.h"

namespace quandrel {

// The device's P-256 signing key. Its stored form is the raw private scalar:
// exactly 32 big-endian bytes. Copies these functions make of a scalar are
// cleared; callers cleanse the buffers they own.
inline constexpr std::size_t kDeviceKeyScalarBytes = 32;

// A new random key; null only when the random source or the library fails.
bssl::UniquePtr<EVP_PKEY> generateDeviceKey();

// The key for a stored scalar, with its public point recomputed; null unless
// `scalar` is 32 bytes holding a number from 1 to the curve order minus one.
bssl::UniquePtr<EVP_PKEY> importDeviceKey(ByteSpan scalar);

// The 32-byte scalar of a P-256 private key; empty for any other key.
Bytes exportDeviceKey(const EVP_PKEY& key);

}  // namespace quandrel
