#include "engine/transport/trusted_peer.h"

#include "engine/transport/device_certificate.h"

namespace quandrel {

namespace {

constexpr std::string_view kIdKey = "id";
constexpr std::string_view kNameKey = "name";
constexpr std::string_view kCertificateKey = "certificate";
constexpr std::string_view kAllowControlKey = "allowControl";
constexpr std::string_view kHostsKey = "hosts";

}  // namespace

TrustedPeer::TrustedPeer(Uuid id, std::string name, Bytes certificate, bool allowControl,
                         std::optional<std::vector<std::string>> hosts)
    : id_(id),
      name_(std::move(name)),
      certificate_(std::move(certificate)),
      allowControl_(allowControl),
      hosts_(std::move(hosts)) {}

TrustedPeer::TrustedPeer(const ConnectionCard& card, bool allowControl)
    : TrustedPeer(card.id(), card.name(), card.certificate(), allowControl, card.hosts()) {}

std::string TrustedPeer::fingerprint() const { return certificateFingerprint(certificate_); }

json::Json TrustedPeer::toJson() const {
  return json::Writer()
      .set(kIdKey, id_)
      .set(kNameKey, name_)
      .set(kCertificateKey, certificate_)
      .set(kAllowControlKey, allowControl_)
      .set(kHostsKey, hosts_)
      .take();
}

TrustedPeer TrustedPeer::fromJson(const json::Json& value) {
  const json::Reader reader(value);
  return TrustedPeer(reader.required<Uuid>(kIdKey), reader.required<std::string>(kNameKey),
                     reader.required<Bytes>(kCertificateKey), reader.required<bool>(kAllowControlKey),
                     reader.optional<std::vector<std::string>>(kHostsKey));
}

}  // namespace quandrel
