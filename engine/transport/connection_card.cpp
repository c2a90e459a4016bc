#include "engine/transport/connection_card.h"

#include "engine/transport/device_certificate.h"
#include "engine/transport/device_error.h"
#include "engine/transport/ipv4_address.h"
#include "runtime/base64.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kIdKey = "id";
constexpr std::string_view kNameKey = "name";
constexpr std::string_view kCertificateKey = "certificate";
constexpr std::string_view kExpiresKey = "expires";
constexpr std::string_view kHostsKey = "hosts";
constexpr std::string_view kPairingRoleKey = "pairingRole";

}  // namespace

ConnectionCard::ConnectionCard(std::int64_t version, Uuid id, std::string name, Bytes certificate, Date expires,
                               std::optional<std::vector<std::string>> hosts, std::optional<PairingRole> pairingRole)
    : version_(version),
      id_(id),
      name_(std::move(name)),
      certificate_(std::move(certificate)),
      expires_(expires),
      hosts_(std::move(hosts)),
      pairingRole_(pairingRole) {}

std::string ConnectionCard::fingerprint() const { return certificateFingerprint(certificate_); }

std::string ConnectionCard::encoded() const {
  const Bytes json = json::serializeBytes(toJson());
  return std::string(kTextPrefix) + base64Encode(json);
}

ConnectionCard ConnectionCard::decode(std::string_view text, Date now) {
  const std::string_view trimmed = trimWhitespaceAndNewlines(text);
  if (!trimmed.starts_with(kTextPrefix) || trimmed.size() > kMaximumTextBytes) fail(DeviceError::invalidCard);
  const auto bytes = base64Decode(trimmed.substr(kTextPrefix.size()));
  if (!bytes) fail(DeviceError::invalidCard);
  ConnectionCard card = json::decode<ConnectionCard>(json::parse(*bytes));
  card.validate(now);
  return card;
}

void ConnectionCard::validate(Date now) const {
  if (version_ != kVersion) fail(DeviceError::invalidCard);
  if (name_.empty() || !isValidUtf8(name_) || graphemeCount(name_) > kMaximumNameCharacters) {
    fail(DeviceError::invalidCard);
  }
  if (certificate_.size() > kMaximumCertificateBytes) fail(DeviceError::invalidCard);
  if (hosts_) {
    if (hosts_->size() > kMaximumHosts) fail(DeviceError::invalidCard);
    for (const auto& host : *hosts_) {
      if (!isSafeIPv4Text(host)) fail(DeviceError::invalidCard);
    }
  }
  if (!parseCertificate(certificate_)) fail(DeviceError::invalidCard);
  if (!(expires_ > now && expires_ <= now.addingSeconds(kMaximumRemainingSeconds))) {
    fail(DeviceError::cardClockMismatch);
  }
}

json::Json ConnectionCard::toJson() const {
  return json::Writer()
      .set(kVersionKey, version_)
      .set(kIdKey, id_)
      .set(kNameKey, name_)
      .set(kCertificateKey, certificate_)
      .set(kExpiresKey, expires_)
      .set(kHostsKey, hosts_)
      .set(kPairingRoleKey, pairingRole_)
      .take();
}

ConnectionCard ConnectionCard::fromJson(const json::Json& value) {
  const json::Reader reader(value);
  return ConnectionCard(reader.required<std::int64_t>(kVersionKey), reader.required<Uuid>(kIdKey),
                        reader.required<std::string>(kNameKey), reader.required<Bytes>(kCertificateKey),
                        reader.required<Date>(kExpiresKey), reader.optional<std::vector<std::string>>(kHostsKey),
                        reader.optional<PairingRole>(kPairingRoleKey));
}

}  // namespace quandrel
