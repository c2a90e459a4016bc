#include "engine/transport/device_certificate.h"

#include <algorithm>

#include <openssl/bytestring.h>
#include <openssl/digest.h>
#include <openssl/mem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cmath>
#include <limits>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "engine/transport/device_error.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

constexpr const char* kEcdsaWithSha256 = "1.2.840.10045.4.3.2";
constexpr const char* kCommonName = "2.5.4.3";
constexpr const char* kBasicConstraints = "2.5.29.19";
constexpr const char* kKeyUsage = "2.5.29.15";
constexpr const char* kExtendedKeyUsage = "2.5.29.37";
constexpr const char* kServerAuth = "1.3.6.1.5.5.7.3.1";
constexpr const char* kClientAuth = "1.3.6.1.5.5.7.3.2";
constexpr unsigned kExplicit0 = CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED | 0;
constexpr unsigned kExplicit3 = CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED | 3;

// Every CBB step returns 1 on success; a 0 anywhere means the builder failed.
void require(int ok) {
  if (ok != 1) fail(DeviceError::invalidIdentity);
}

void addOid(CBB* parent, const char* text) {
  CBB oid;
  require(CBB_add_asn1(parent, &oid, CBS_ASN1_OBJECT));
  require(CBB_add_asn1_oid_from_text(&oid, text, std::char_traits<char>::length(text)));
  require(CBB_flush(parent));
}

void addSignatureAlgorithm(CBB* parent) {
  CBB algorithm;
  require(CBB_add_asn1(parent, &algorithm, CBS_ASN1_SEQUENCE));
  addOid(&algorithm, kEcdsaWithSha256);  // no parameters
  require(CBB_flush(parent));
}

void addName(CBB* parent, const std::string& commonName) {
  CBB name, set, attribute, value;
  require(CBB_add_asn1(parent, &name, CBS_ASN1_SEQUENCE));
  require(CBB_add_asn1(&name, &set, CBS_ASN1_SET));
  require(CBB_add_asn1(&set, &attribute, CBS_ASN1_SEQUENCE));
  addOid(&attribute, kCommonName);
  require(CBB_add_asn1(&attribute, &value, CBS_ASN1_UTF8STRING));
  require(CBB_add_bytes(&value, reinterpret_cast<const std::uint8_t*>(commonName.data()), commonName.size()));
  require(CBB_flush(parent));
}

// RFC 5280: UTCTime through 2049, GeneralizedTime from 2050 (and before 1950).
void addTime(CBB* parent, std::int64_t unixSeconds) {
  const std::time_t moment = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  if (::gmtime_r(&moment, &parts) == nullptr) fail(DeviceError::invalidIdentity);
  const long year = long(parts.tm_year) + 1900;
  const bool utc = year >= 1950 && year <= 2049;
  if (year < 0 || year > 9999) fail(DeviceError::invalidIdentity);
  char text[32];
  const int length =
      utc ? std::snprintf(text, sizeof text, "%02ld%02d%02d%02d%02d%02dZ", year % 100, parts.tm_mon + 1, parts.tm_mday,
                          parts.tm_hour, parts.tm_min, parts.tm_sec)
          : std::snprintf(text, sizeof text, "%04ld%02d%02d%02d%02d%02dZ", year, parts.tm_mon + 1, parts.tm_mday,
                          parts.tm_hour, parts.tm_min, parts.tm_sec);
  CBB time;
  require(CBB_add_asn1(parent, &time, utc ? CBS_ASN1_UTCTIME : CBS_ASN1_GENERALIZEDTIME));
  require(CBB_add_bytes(&time, reinterpret_cast<const std::uint8_t*>(text), std::size_t(length)));
  require(CBB_flush(parent));
}

// One extension: SEQUENCE { extnID, extnValue OCTET STRING }; the critical
// flag is left out, as DER requires for its default of false.
void addExtension(CBB* parent, const char* oid, ByteSpan value) {
  CBB extension, octets;
  require(CBB_add_asn1(parent, &extension, CBS_ASN1_SEQUENCE));
  addOid(&extension, oid);
  require(CBB_add_asn1(&extension, &octets, CBS_ASN1_OCTETSTRING));
  require(CBB_add_bytes(&octets, value.data(), value.size()));
  require(CBB_flush(parent));
}

void addExtensions(CBB* parent) {
  static constexpr std::uint8_t kNotCertificateAuthority[] = {0x30, 0x00};
  static constexpr std::uint8_t kDigitalSignatureOnly[] = {0x03, 0x02, 0x07, 0x80};
  bssl::ScopedCBB usages;
  CBB sequence;
  require(CBB_init(usages.get(), 32));
  require(CBB_add_asn1(usages.get(), &sequence, CBS_ASN1_SEQUENCE));
  addOid(&sequence, kServerAuth);
  addOid(&sequence, kClientAuth);
  require(CBB_flush(usages.get()));

  CBB tagged, list;
  require(CBB_add_asn1(parent, &tagged, kExplicit3));
  require(CBB_add_asn1(&tagged, &list, CBS_ASN1_SEQUENCE));
  addExtension(&list, kBasicConstraints, kNotCertificateAuthority);
  addExtension(&list, kKeyUsage, kDigitalSignatureOnly);
  addExtension(&list, kExtendedKeyUsage, ByteSpan(CBB_data(usages.get()), CBB_len(usages.get())));
  require(CBB_flush(parent));
}

Bytes finish(CBB* root) {
  std::uint8_t* data = nullptr;
  std::size_t length = 0;
  require(CBB_finish(root, &data, &length));
  Bytes out(data, data + length);
  OPENSSL_free(data);
  return out;
}

Bytes toBeSigned(const EVP_PKEY& key, const Uuid& id, std::int64_t creation,
                 std::span<const std::uint8_t, kSerialNumberRandomBytes> serialRandom) {
  const std::string commonName = id.toString();
  const Bytes serial = serialNumberContent(serialRandom);
  bssl::ScopedCBB root;
  CBB tbs, version, serialNumber, validity;
  require(CBB_init(root.get(), 512));
  require(CBB_add_asn1(root.get(), &tbs, CBS_ASN1_SEQUENCE));
  require(CBB_add_asn1(&tbs, &version, kExplicit0));
  require(CBB_add_asn1_uint64(&version, 2));  // v3
  require(CBB_add_asn1(&tbs, &serialNumber, CBS_ASN1_INTEGER));
  require(CBB_add_bytes(&serialNumber, serial.data(), serial.size()));
  addSignatureAlgorithm(&tbs);
  addName(&tbs, commonName);  // issuer
  require(CBB_add_asn1(&tbs, &validity, CBS_ASN1_SEQUENCE));
  addTime(&validity, creation - kCertificateBackdateSeconds);
  addTime(&validity, creation + kCertificateLifetimeSeconds);
  addName(&tbs, commonName);  // subject
  require(EVP_marshal_public_key(&tbs, &key));
  addExtensions(&tbs);
  return finish(root.get());
}

}  // namespace

Bytes serialNumberContent(std::span<const std::uint8_t, kSerialNumberRandomBytes> random) {
  std::size_t first = 0;
  while (first + 1 < random.size() && random[first] == 0) ++first;
  // A leading 0x00 keeps the DER integer positive when its top bit is set.
  const std::size_t pad = random[first] >= 0x80 ? 1 : 0;
  Bytes content(pad + random.size() - first, 0x00);
  std::copy(random.begin() + std::ptrdiff_t(first), random.end(), content.begin() + std::ptrdiff_t(pad));
  return content;
}

Bytes makeDeviceCertificate(EVP_PKEY& key, const Uuid& id, Date creation,
                            std::span<const std::uint8_t, kSerialNumberRandomBytes> serialRandom) {
  if (EVP_PKEY_id(&key) != EVP_PKEY_EC) fail(DeviceError::invalidIdentity);
  const double seconds = std::round(creation.unixSeconds());
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) fail(DeviceError::invalidIdentity);
  const Bytes tbs = toBeSigned(key, id, static_cast<std::int64_t>(seconds), serialRandom);

  bssl::ScopedEVP_MD_CTX context;
  std::size_t signatureLength = 0;
  require(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, &key));
  require(EVP_DigestSign(context.get(), nullptr, &signatureLength, tbs.data(), tbs.size()));
  Bytes signature(signatureLength);
  require(EVP_DigestSign(context.get(), signature.data(), &signatureLength, tbs.data(), tbs.size()));
  signature.resize(signatureLength);

  bssl::ScopedCBB root;
  CBB certificate, bits;
  require(CBB_init(root.get(), tbs.size() + 128));
  require(CBB_add_asn1(root.get(), &certificate, CBS_ASN1_SEQUENCE));
  require(CBB_add_bytes(&certificate, tbs.data(), tbs.size()));
  addSignatureAlgorithm(&certificate);
  require(CBB_add_asn1(&certificate, &bits, CBS_ASN1_BITSTRING));
  require(CBB_add_u8(&bits, 0));  // no unused bits
  require(CBB_add_bytes(&bits, signature.data(), signature.size()));
  return finish(root.get());
}

Bytes makeDeviceCertificate(EVP_PKEY& key, const Uuid& id, Date creation) {
  std::array<std::uint8_t, kSerialNumberRandomBytes> random{};
  require(RAND_bytes(random.data(), random.size()));
  return makeDeviceCertificate(key, id, creation, random);
}

bssl::UniquePtr<X509> parseCertificate(ByteSpan der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return nullptr;
  const std::uint8_t* cursor = der.data();
  bssl::UniquePtr<X509> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!certificate || cursor != der.data() + der.size()) return nullptr;
  return certificate;
}

Bytes sha256Digest(ByteSpan data) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

std::string certificateFingerprint(ByteSpan der) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : sha256Digest(der)) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

}  // namespace quandrel
