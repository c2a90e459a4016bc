#include "engine/transport/connection_card.h"

#include <gtest/gtest.h>
#include <openssl/mem.h>
#include <openssl/obj.h>
#include <openssl/x509.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/transport/device_certificate.h"
#include "engine/transport/device_error.h"
#include "engine/transport/device_key.h"
#include "runtime/base64.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

const Date kNow{760'000'000.0};

const Bytes& deviceCertificate() {
  static const Bytes der = [] {
    auto key = generateDeviceKey();
    return makeDeviceCertificate(*key, Uuid::random(), kNow);
  }();
  return der;
}

// A certificate that parses and is exactly `size` bytes long, grown by an
// extension of filler bytes. The signature's length varies, so re-sign until
// the size comes out right.
Bytes certificateOfSize(std::size_t size) {
  const auto key = generateDeviceKey();
  const Bytes base = makeDeviceCertificate(*key, Uuid::random(), kNow);
  std::size_t filler = 400;
  for (int attempt = 0; attempt < 100; ++attempt) {
    bssl::UniquePtr<X509> certificate = parseCertificate(base);
    bssl::UniquePtr<ASN1_OBJECT> oid(OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1));
    bssl::UniquePtr<ASN1_OCTET_STRING> value(ASN1_OCTET_STRING_new());
    const Bytes payload(filler, 0x41);
    ASN1_OCTET_STRING_set(value.get(), payload.data(), int(payload.size()));
    bssl::UniquePtr<X509_EXTENSION> extension(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, value.get()));
    X509_add_ext(certificate.get(), extension.get(), -1);
    X509_sign(certificate.get(), key.get(), EVP_sha256());
    std::uint8_t* out = nullptr;
    const int length = i2d_X509(certificate.get(), &out);
    Bytes der(out, out + length);
    OPENSSL_free(out);
    if (der.size() == size) return der;
    filler = std::size_t(std::int64_t(filler) + std::int64_t(size) - std::int64_t(der.size()));
  }
  ADD_FAILURE() << "no certificate of " << size << " bytes";
  return {};
}

struct CardFields {
  std::int64_t version = 1;
  Uuid id = Uuid::fromString("6F1C4A52-0B8E-4D0A-9C55-3A3E0B1D2C7F").value();
  std::string name = "Studio";
  Bytes certificate = deviceCertificate();
  Date expires = kNow.addingSeconds(900);
  std::optional<std::vector<std::string>> hosts = std::vector<std::string>{"192.168.1.20"};
  std::optional<PairingRole> role;

  ConnectionCard card() const { return ConnectionCard(version, id, name, certificate, expires, hosts, role); }
};

enum class Outcome { accepted, invalidCard, clockMismatch, decodeError };

Outcome decodeOutcome(std::string_view text, Date now = kNow) {
  try {
    ConnectionCard::decode(text, now);
    return Outcome::accepted;
  } catch (const Error<DeviceError>& error) {
    if (error.code() == DeviceError::invalidCard) return Outcome::invalidCard;
    if (error.code() == DeviceError::cardClockMismatch) return Outcome::clockMismatch;
    ADD_FAILURE() << "unexpected device error";
  } catch (const json::DecodeError&) {
    return Outcome::decodeError;
  }
  return Outcome::accepted;
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(ConnectionCard, EncodedCardDecodesToAnEqualCard) {
  CardFields fields;
  fields.role = PairingRole::secondary;
  fields.hosts = std::vector<std::string>{"10.0.0.5", "169.254.3.4"};
  const ConnectionCard card = fields.card();
  const std::string text = card.encoded();
  ASSERT_TRUE(text.starts_with("quandrel-pair:"));
  EXPECT_EQ(ConnectionCard::decode(text, kNow), card);

  fields.hosts.reset();
  fields.role.reset();
  const std::string json = std::string(textOf(base64Decode(fields.card().encoded().substr(14)).value()));
  EXPECT_EQ(json.find("hosts"), std::string::npos);
  EXPECT_EQ(json.find("pairingRole"), std::string::npos);
  EXPECT_EQ(ConnectionCard::decode(fields.card().encoded(), kNow), fields.card());
}

TEST(ConnectionCard, FieldValidationTable) {
  struct Case {
    const char* what;
    std::function<void(CardFields&)> change;
    Outcome outcome;
  };
  const std::vector<std::string> nineSafeHosts{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5",
                                               "10.0.0.6", "10.0.0.7", "10.0.0.8", "10.0.0.9"};
  const Case cases[] = {
      {"as made", [](CardFields&) {}, Outcome::accepted},
      {"version 2", [](CardFields& f) { f.version = 2; }, Outcome::invalidCard},
      {"version 0", [](CardFields& f) { f.version = 0; }, Outcome::invalidCard},
      {"empty name", [](CardFields& f) { f.name.clear(); }, Outcome::invalidCard},
      {"128 emoji", [](CardFields& f) { f.name = repeat("\xF0\x9F\x98\x80", 128); }, Outcome::accepted},
      {"129 emoji", [](CardFields& f) { f.name = repeat("\xF0\x9F\x98\x80", 129); }, Outcome::invalidCard},
      {"128 family emoji (one character each)",
       [](CardFields& f) { f.name = repeat("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 128); },
       Outcome::accepted},
      {"one letter with 300 combining marks", [](CardFields& f) { f.name = "e" + repeat("\xCC\x81", 300); },
       Outcome::accepted},
      {"hosts absent", [](CardFields& f) { f.hosts.reset(); }, Outcome::accepted},
      {"hosts empty", [](CardFields& f) { f.hosts = std::vector<std::string>{}; }, Outcome::accepted},
      {"eight hosts", [&](CardFields& f) { f.hosts = std::vector<std::string>(nineSafeHosts.begin(), nineSafeHosts.end() - 1); },
       Outcome::accepted},
      {"nine safe hosts", [&](CardFields& f) { f.hosts = nineSafeHosts; }, Outcome::invalidCard},
      {"certificate of 8191 bytes", [](CardFields& f) { f.certificate = certificateOfSize(8191); }, Outcome::accepted},
      {"certificate of 8192 bytes", [](CardFields& f) { f.certificate = certificateOfSize(8192); },
       Outcome::invalidCard},
      {"empty certificate", [](CardFields& f) { f.certificate.clear(); }, Outcome::invalidCard},
      {"certificate that does not parse", [](CardFields& f) { f.certificate = bytesOf("certificate"); },
       Outcome::invalidCard},
      {"certificate with a byte after it", [](CardFields& f) { f.certificate.push_back(0); }, Outcome::invalidCard},
      {"expires now", [](CardFields& f) { f.expires = kNow; }, Outcome::clockMismatch},
      {"expired", [](CardFields& f) { f.expires = kNow.addingSeconds(-60); }, Outcome::clockMismatch},
      {"expires in exactly an hour", [](CardFields& f) { f.expires = kNow.addingSeconds(3600); }, Outcome::accepted},
      {"expires in an hour and a second", [](CardFields& f) { f.expires = kNow.addingSeconds(3601); },
       Outcome::clockMismatch},
      {"field errors come before the time window",
       [](CardFields& f) {
         f.version = 2;
         f.expires = kNow;
       },
       Outcome::invalidCard},
  };
  for (const auto& c : cases) {
    CardFields fields;
    c.change(fields);
    EXPECT_EQ(decodeOutcome(fields.card().encoded()), c.outcome) << c.what;
  }
}

TEST(ConnectionCard, HostsMustEachBeASafeAddress) {
  const char* safe[] = {"10.0.0.1", "172.31.0.9", "169.254.3.4", "010.0.0.1"};
  const char* unsafe[] = {"8.8.8.8",       "127.0.0.1", "172.32.0.1", "169.253.0.1", "192.168.1",
                          "192.168.1.256", "10..0.1",   "10.0.0.1 ",  "quandrel.local", "::1"};
  for (const char* host : safe) {
    CardFields fields;
    fields.hosts = std::vector<std::string>{"192.168.1.2", host};
    EXPECT_EQ(decodeOutcome(fields.card().encoded()), Outcome::accepted) << host;
  }
  for (const char* host : unsafe) {
    CardFields fields;
    fields.hosts = std::vector<std::string>{"192.168.1.2", host};
    EXPECT_EQ(decodeOutcome(fields.card().encoded()), Outcome::invalidCard) << host;
  }
}

TEST(ConnectionCard, TextFormIsTrimmedButOtherwiseStrict) {
  const std::string text = CardFields().card().encoded();
  const std::string body = text.substr(14);
  struct Case {
    std::string text;
    Outcome outcome;
  };
  const Case cases[] = {
      {"  \n" + text + "\r\n\t ", Outcome::accepted},
      {"\xC2\xA0" + text + "\xE2\x80\xA8", Outcome::accepted},  // no-break space, line separator
      {"quandrel-pair:" + body.substr(0, 8) + "\n" + body.substr(8), Outcome::invalidCard},
      {"quandrel-pair:" + body.substr(0, 8) + " " + body.substr(8), Outcome::invalidCard},
      {"Quandrel-pair:" + body, Outcome::invalidCard},
      {"quandrel-pair" + body, Outcome::invalidCard},
      {body, Outcome::invalidCard},
      {"quandrel-pair:" + body.substr(0, body.size() - 1), Outcome::invalidCard},  // not a multiple of four
      {"quandrel-pair:" + body + "====", Outcome::invalidCard},
      {"quandrel-pair:*" + body.substr(1), Outcome::invalidCard},
      {"", Outcome::invalidCard},
      {"quandrel-pair:", Outcome::decodeError},  // no JSON at all
      {"quandrel-pair:" + base64Encode(bytesOf("[1,2]")), Outcome::decodeError},
      {"quandrel-pair:" + base64Encode(bytesOf("{\"version\":1")), Outcome::decodeError},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeOutcome(c.text), c.outcome) << c.text;
}

TEST(ConnectionCard, TextOver16383BytesIsRefusedEvenWhenTheCardIsValid) {
  // A card's text is 14 + 4 * ceil(json / 3) bytes long: 16382 is the longest
  // that fits, 16386 the next. One character can be arbitrarily long, so a
  // valid card reaches either length.
  auto cardWithTextLength = [](std::size_t target) {
    CardFields fields;
    fields.name = "e";
    const std::size_t base = json::serializeBytes(fields.card().toJson()).size();
    const std::size_t wanted = (target - 14) / 4 * 3;
    const std::size_t grow = wanted - base;
    fields.name += repeat("\xCC\x81", grow / 2) + (grow % 2 ? "a" : "");
    const std::string text = fields.card().encoded();
    EXPECT_EQ(text.size(), target);
    return text;
  };
  const std::string longest = cardWithTextLength(16382);
  EXPECT_EQ(decodeOutcome(longest), Outcome::accepted);
  EXPECT_EQ(decodeOutcome("   " + longest + "\n\n"), Outcome::accepted);  // the limit applies after trimming
  EXPECT_EQ(decodeOutcome(cardWithTextLength(16386)), Outcome::invalidCard);
}

TEST(ConnectionCard, JsonKeysAndRoleAreReadStrictly) {
  CardFields fields;
  json::Json object = fields.card().toJson();
  auto outcomeOf = [](const json::Json& value) {
    return decodeOutcome("quandrel-pair:" + base64Encode(json::serializeBytes(value)));
  };
  EXPECT_EQ(outcomeOf(object), Outcome::accepted);

  for (const char* key : {"version", "id", "name", "certificate", "expires"}) {
    json::Json missing = object;
    missing.erase(key);
    EXPECT_EQ(outcomeOf(missing), Outcome::decodeError) << key;
  }
  json::Json extra = object;
  extra["future"] = json::Json::array({1, 2});
  extra["hosts"] = nullptr;  // null reads as absent
  EXPECT_EQ(outcomeOf(extra), Outcome::accepted);

  for (const char* role : {"primary", "secondary", "equal"}) {
    json::Json withRole = object;
    withRole["pairingRole"] = role;
    EXPECT_EQ(outcomeOf(withRole), Outcome::accepted) << role;
  }
  for (json::Json role : {json::Json("Primary"), json::Json("leader"), json::Json(1)}) {
    json::Json withRole = object;
    withRole["pairingRole"] = role;
    EXPECT_EQ(outcomeOf(withRole), Outcome::decodeError) << role.dump();
  }
  json::Json lowerCaseId = object;
  lowerCaseId["id"] = "6f1c4a52-0b8e-4d0a-9c55-3a3e0b1d2c7f";
  EXPECT_EQ(outcomeOf(lowerCaseId), Outcome::accepted);
  json::Json badBase64 = object;
  badBase64["certificate"] = "not base64!";
  EXPECT_EQ(outcomeOf(badBase64), Outcome::decodeError);
}

TEST(ConnectionCard, FingerprintIsSixtyFourLowerCaseHexDigits) {
  const ConnectionCard card = CardFields().card();
  EXPECT_EQ(card.fingerprint(), certificateFingerprint(deviceCertificate()));
  EXPECT_EQ(card.fingerprint().size(), 64u);
  EXPECT_EQ(card.fingerprint().find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace quandrel
