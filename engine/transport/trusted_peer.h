#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/transport/connection_card.h"
#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// A paired device. Its certificate is the only credential any lane accepts
// from it: a connection is admitted only when the presented leaf certificate
// equals these DER bytes. Equality compares every field.
class TrustedPeer {
public:
  TrustedPeer(Uuid id, std::string name, Bytes certificate, bool allowControl,
              std::optional<std::vector<std::string>> hosts = std::nullopt);
  // The record for an accepted card: id, name, certificate and hosts copied;
  // the card's version, expiry and role are not kept.
  TrustedPeer(const ConnectionCard& card, bool allowControl);

  const Uuid& id() const noexcept { return id_; }
  const Bytes& certificate() const noexcept { return certificate_; }

  const std::string& name() const noexcept { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  // A per-peer permission: false for a newly paired device.
  bool allowControl() const noexcept { return allowControl_; }
  void setAllowControl(bool allow) { allowControl_ = allow; }
  // IPv4 texts at which the device may be reached; use only their canonical form.
  const std::optional<std::vector<std::string>>& hosts() const noexcept { return hosts_; }
  void setHosts(std::optional<std::vector<std::string>> hosts) { hosts_ = std::move(hosts); }

  // SHA-256 of the certificate as 64 lower-case hexadecimal digits.
  std::string fingerprint() const;

  json::Json toJson() const;
  static TrustedPeer fromJson(const json::Json& value);

  friend bool operator==(const TrustedPeer&, const TrustedPeer&) = default;

private:
  Uuid id_;
  std::string name_;
  Bytes certificate_;
  bool allowControl_;
  std::optional<std::vector<std::string>> hosts_;
};

}  // namespace quandrel
