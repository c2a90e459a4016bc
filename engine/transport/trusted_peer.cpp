#include "engine/transport/trusted_peer.h"

#include "engine/transport/device_certificate.h"

namespace quandrel {

namespace {

constexpr std::string_view kPeerIdKey = "id";
constexpr std::string_view kPeerNameKey = "name";
constexpr std::string_view kPeerCertificateKey = "certificate";
constexpr std::string_view kPeerAllowControlKey = "allowControl";
constexpr std::string_view kPeerHostsKey = "hosts";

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
      .set(kPeerIdKey, id_)
      .set(kPeerNameKey, name_)
      .set(kPeerCertificateKey, certificate_)
      .set(kPeerAllowControlKey, allowControl_)
      .set(kPeerHostsKey, hosts_)
      .take();
}

TrustedPeer TrustedPeer::fromJson(const json::Json& value) {
  const json::Reader reader(value);
  return TrustedPeer(reader.required<Uuid>(kPeerIdKey), reader.required<std::string>(kPeerNameKey),
                     reader.required<Bytes>(kPeerCertificateKey), reader.required<bool>(kPeerAllowControlKey),
                     reader.optional<std::vector<std::string>>(kPeerHostsKey));
}

}  // namespace quandrel
