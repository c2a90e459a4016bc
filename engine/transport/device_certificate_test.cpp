#include "engine/transport/device_certificate.h"

#include <gtest/gtest.h>
#include <openssl/bytestring.h>
#include <openssl/ec_key.h>
#include <openssl/nid.h>
#include <openssl/obj.h>
#include <openssl/x509v3.h>

#include <array>
#include <string>
#include <vector>

#include "engine/transport/device_key.h"

namespace quandrel {
namespace {

using Serial = std::array<std::uint8_t, kSerialNumberRandomBytes>;

// 2024-01-02 03:04:05 UTC plus 0.4 s, which rounds down to the whole second.
constexpr double kCreation = 1704164645.4;

Serial serialStarting(std::vector<std::uint8_t> head) {
  Serial serial;
  serial.fill(0x5A);
  std::copy(head.begin(), head.end(), serial.begin());
  return serial;
}

struct Made {
  bssl::UniquePtr<EVP_PKEY> key;
  Uuid id;
  Bytes der;
};

Made make(double unixSeconds = kCreation, Serial serial = serialStarting({0x12})) {
  Made made{generateDeviceKey(), Uuid::random(), {}};
  made.der = makeDeviceCertificate(*made.key, made.id, Date::fromUnixSeconds(unixSeconds), serial);
  return made;
}

std::string text(const ASN1_STRING* value) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), std::size_t(ASN1_STRING_length(value)));
}

// The tags of the TBSCertificate's elements and the content of the serial
// number, read straight from the DER.
struct TbsLayout {
  std::vector<unsigned> tags;
  Bytes serialContent;
  std::vector<std::size_t> extensionElementCounts;
};

TbsLayout layoutOf(const Bytes& der) {
  TbsLayout layout;
  CBS input, certificate, tbs;
  CBS_init(&input, der.data(), der.size());
  EXPECT_TRUE(CBS_get_asn1(&input, &certificate, CBS_ASN1_SEQUENCE));
  EXPECT_EQ(CBS_len(&input), 0u);
  EXPECT_TRUE(CBS_get_asn1(&certificate, &tbs, CBS_ASN1_SEQUENCE));
  while (CBS_len(&tbs) > 0) {
    CBS element;
    unsigned tag = 0;
    if (!CBS_get_any_asn1(&tbs, &element, &tag)) {
      ADD_FAILURE() << "malformed TBSCertificate";
      break;
    }
    layout.tags.push_back(tag);
    if (tag == CBS_ASN1_INTEGER) layout.serialContent.assign(CBS_data(&element), CBS_data(&element) + CBS_len(&element));
    if (tag == (CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED | 3)) {
      CBS list, extension;
      EXPECT_TRUE(CBS_get_asn1(&element, &list, CBS_ASN1_SEQUENCE));
      while (CBS_get_asn1(&list, &extension, CBS_ASN1_SEQUENCE)) {
        std::size_t count = 0;
        CBS part;
        while (CBS_get_any_asn1(&extension, &part, nullptr)) ++count;
        layout.extensionElementCounts.push_back(count);
      }
    }
  }
  return layout;
}

TEST(DeviceCertificate, FollowsTheDeviceProfileFieldByField) {
  const Made made = make();
  const auto certificate = parseCertificate(made.der);
  ASSERT_TRUE(certificate);

  EXPECT_EQ(X509_get_version(certificate.get()), 2);  // v3

  const X509_ALGOR* inner = X509_get0_tbs_sigalg(certificate.get());
  const ASN1_OBJECT* algorithm = nullptr;
  int parameterType = 0;
  X509_ALGOR_get0(&algorithm, &parameterType, nullptr, inner);
  EXPECT_EQ(OBJ_obj2nid(algorithm), NID_ecdsa_with_SHA256);
  EXPECT_EQ(parameterType, V_ASN1_UNDEF);  // no parameters
  EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_ecdsa_with_SHA256);

  for (const X509_NAME* name : {X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())}) {
    ASSERT_EQ(X509_NAME_entry_count(name), 1);
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, 0);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(entry)), V_ASN1_UTF8STRING);
    EXPECT_EQ(text(X509_NAME_ENTRY_get_data(entry)), made.id.toString());
  }

  EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(certificate.get())), V_ASN1_UTCTIME);
  EXPECT_EQ(text(X509_get0_notBefore(certificate.get())), "240102025905Z");
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(certificate.get())), V_ASN1_UTCTIME);
  EXPECT_EQ(text(X509_get0_notAfter(certificate.get())), "281231030405Z");

  bssl::UniquePtr<EVP_PKEY> published(X509_get_pubkey(certificate.get()));
  ASSERT_TRUE(published);
  EXPECT_EQ(EVP_PKEY_cmp(published.get(), made.key.get()), 1);
  EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(EVP_PKEY_get0_EC_KEY(published.get()))), NID_X9_62_prime256v1);
  const ASN1_BIT_STRING* point = X509_get0_pubkey_bitstr(certificate.get());
  ASSERT_EQ(ASN1_STRING_length(point), 65);
  EXPECT_EQ(ASN1_STRING_get0_data(point)[0], 0x04);  // uncompressed

  const ASN1_BIT_STRING* issuerUid = nullptr;
  const ASN1_BIT_STRING* subjectUid = nullptr;
  X509_get0_uids(certificate.get(), &issuerUid, &subjectUid);
  EXPECT_EQ(issuerUid, nullptr);
  EXPECT_EQ(subjectUid, nullptr);

  ASSERT_EQ(X509_get_ext_count(certificate.get()), 3);
  const std::array<std::pair<int, Bytes>, 3> expected{{
      {NID_basic_constraints, {0x30, 0x00}},
      {NID_key_usage, {0x03, 0x02, 0x07, 0x80}},
      {NID_ext_key_usage, {0x30, 0x14, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01,
                           0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x02}},
  }};
  for (int i = 0; i < 3; ++i) {
    X509_EXTENSION* extension = X509_get_ext(certificate.get(), i);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), expected[std::size_t(i)].first) << i;
    EXPECT_EQ(X509_EXTENSION_get_critical(extension), 0) << i;
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
    EXPECT_EQ(Bytes(ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value)),
              expected[std::size_t(i)].second)
        << i;
  }
  EXPECT_EQ(X509_get_key_usage(certificate.get()), std::uint32_t(KU_DIGITAL_SIGNATURE));
  EXPECT_EQ(X509_get_extended_key_usage(certificate.get()), std::uint32_t(XKU_SSL_SERVER | XKU_SSL_CLIENT));

  EXPECT_EQ(X509_verify(certificate.get(), made.key.get()), 1);

  // The DER itself: version, serial, algorithm, issuer, validity, subject, key,
  // extensions and nothing else (no unique ids), each extension without a
  // critical flag.
  const TbsLayout layout = layoutOf(made.der);
  const unsigned kSequence = CBS_ASN1_SEQUENCE;
  EXPECT_EQ(layout.tags, (std::vector<unsigned>{CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED | 0, CBS_ASN1_INTEGER,
                                                kSequence, kSequence, kSequence, kSequence, kSequence,
                                                CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED | 3}));
  EXPECT_EQ(layout.extensionElementCounts, (std::vector<std::size_t>{2, 2, 2}));
}

TEST(DeviceCertificate, SerialNumberIsThePositiveReadingOfTheRandomBytes) {
  struct Case {
    std::vector<std::uint8_t> head;
    std::size_t contentLength;
    std::uint8_t firstContentByte;
  };
  const Case cases[] = {
      {{0x12}, 20, 0x12},              // taken as is
      {{0x7F}, 20, 0x7F},              // highest first byte without padding
      {{0x80}, 21, 0x00},              // padded so it stays positive
      {{0xFF}, 21, 0x00},
      {{0x00, 0x34}, 19, 0x34},        // leading zero dropped
      {{0x00, 0x00, 0x00, 0x12}, 17, 0x12},
      {{0x00, 0x90}, 20, 0x00},        // dropped, then padded
  };
  for (const auto& c : cases) {
    const Serial serial = serialStarting(c.head);
    const Bytes content = serialNumberContent(serial);
    EXPECT_EQ(content.size(), c.contentLength);
    EXPECT_EQ(content.front(), c.firstContentByte);
    EXPECT_EQ(content.back(), serial.back());

    const Made made = make(kCreation, serial);
    EXPECT_EQ(layoutOf(made.der).serialContent, content);
    EXPECT_TRUE(parseCertificate(made.der));
  }
  Serial zero{};
  EXPECT_EQ(serialNumberContent(zero), Bytes{0x00});
}

TEST(DeviceCertificate, TimesFrom2050AreGeneralizedTime) {
  const Made made = make(2506118400.0);  // 2049-06-01 00:00:00 UTC
  const auto certificate = parseCertificate(made.der);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(certificate.get())), V_ASN1_UTCTIME);
  EXPECT_EQ(text(X509_get0_notBefore(certificate.get())), "490531235500Z");
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(certificate.get())), V_ASN1_GENERALIZEDTIME);
  EXPECT_EQ(text(X509_get0_notAfter(certificate.get())), "20540531000000Z");
}

TEST(DeviceCertificate, ParsingRefusesAnythingButOneWholeCertificate) {
  const Made made = make();
  Bytes trailing = made.der;
  trailing.push_back(0x00);
  Bytes truncated(made.der.begin(), made.der.end() - 1);
  EXPECT_TRUE(parseCertificate(made.der));
  EXPECT_FALSE(parseCertificate({}));
  EXPECT_FALSE(parseCertificate(trailing));
  EXPECT_FALSE(parseCertificate(truncated));
  EXPECT_FALSE(parseCertificate(bytesOf("not a certificate")));
}

TEST(DeviceCertificate, FingerprintIsLowerCaseHexOfSha256) {
  EXPECT_EQ(certificateFingerprint(bytesOf("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Digest(bytesOf("abc")).size(), 32u);
}

TEST(DeviceKey, ImportAcceptsOnlyA32ByteScalarBelowTheOrder) {
  const auto key = generateDeviceKey();
  ASSERT_TRUE(key);
  const Bytes scalar = exportDeviceKey(*key);
  ASSERT_EQ(scalar.size(), 32u);
  const auto imported = importDeviceKey(scalar);
  ASSERT_TRUE(imported);
  EXPECT_EQ(EVP_PKEY_cmp(imported.get(), key.get()), 1);  // same public point
  EXPECT_EQ(exportDeviceKey(*imported), scalar);

  Bytes shorter(scalar.begin() + 1, scalar.end());
  Bytes longer = scalar;
  longer.insert(longer.begin(), 0x00);
  const Bytes zero(32, 0x00);
  const Bytes ones(32, 0xFF);  // above the curve order
  for (const Bytes& bad : {shorter, longer, zero, ones, Bytes{}}) EXPECT_FALSE(importDeviceKey(bad)) << bad.size();
}

}  // namespace
}  // namespace quandrel
