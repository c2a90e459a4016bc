#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "runtime/bytes.h"
#include "runtime/date.h"
#include "runtime/uuid.h"

namespace quandrel {

// The self-signed certificate a device presents on every connection, as
// server and as client. Its profile, which peers pin byte for byte:
// version 3; a positive serial from 20 random bytes; ecdsa-with-SHA256;
// issuer = subject = one commonName, the device UUID as upper-case text in a
// UTF8String; valid from creation - 300 s to creation + 157,680,000 s (whole
// seconds, UTCTime for 1950-2049, GeneralizedTime otherwise); a P-256 key as
// an uncompressed point; and exactly three non-critical extensions in this
// order: basicConstraints (not a CA), keyUsage digitalSignature and
// extendedKeyUsage serverAuth then clientAuth.
inline constexpr std::size_t kSerialNumberRandomBytes = 20;
inline constexpr std::int64_t kCertificateBackdateSeconds = 300;
inline constexpr std::int64_t kCertificateLifetimeSeconds = 157'680'000;

// The content bytes of the serial number INTEGER for 20 random bytes read as
// one unsigned big-endian number: leading zero bytes dropped (one 0x00 kept
// for zero), and a 0x00 put in front when the first byte left is 0x80 or above.
Bytes serialNumberContent(std::span<const std::uint8_t, kSerialNumberRandomBytes> random);

// The DER certificate of the profile above for `key` (a P-256 key with its
// private part), signed with it. `creation` is rounded to the nearest second.
// Throws Error<DeviceError>(invalidIdentity) when the key is unusable.
Bytes makeDeviceCertificate(EVP_PKEY& key, const Uuid& id, Date creation,
                            std::span<const std::uint8_t, kSerialNumberRandomBytes> serialRandom);
// The same with a serial drawn from the cryptographic random source.
Bytes makeDeviceCertificate(EVP_PKEY& key, const Uuid& id, Date creation);

// The certificate in `der`, which must hold exactly one DER certificate and
// nothing after it; null otherwise.
bssl::UniquePtr<X509> parseCertificate(ByteSpan der);

// The SHA-256 digest of `data`: 32 raw bytes.
Bytes sha256Digest(ByteSpan data);

// The SHA-256 digest of a certificate as 64 lower-case hexadecimal digits.
std::string certificateFingerprint(ByteSpan der);

}  // namespace quandrel
