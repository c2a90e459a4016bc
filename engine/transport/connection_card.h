#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transport/pairing_role.h"
#include "runtime/bytes.h"
#include "runtime/date.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// What one device tells another when they pair: who it is, the certificate it
// will present on every later connection, until when the card may be
// accepted, where it may be reached and, during PIN pairing, its role.
// Equality compares every field.
class ConnectionCard {
public:
  static constexpr std::string_view kTextPrefix = "quandrel-pair:";
  static constexpr std::int64_t kVersion = 1;
  static constexpr std::size_t kMaximumTextBytes = 16383;
  static constexpr std::size_t kMaximumNameCharacters = 128;
  static constexpr std::size_t kMaximumCertificateBytes = 8191;
  static constexpr std::size_t kMaximumHosts = 8;
  // A card made here expires this long after it was made ...
  static constexpr double kLifetimeSeconds = 900;
  // ... and a receiver refuses one that claims to stay valid longer than this.
  static constexpr double kMaximumRemainingSeconds = 3600;

  ConnectionCard(std::int64_t version, Uuid id, std::string name, Bytes certificate, Date expires,
                 std::optional<std::vector<std::string>> hosts = std::nullopt,
                 std::optional<PairingRole> pairingRole = std::nullopt);

  std::int64_t version() const noexcept { return version_; }
  const Uuid& id() const noexcept { return id_; }
  // User-perceived characters (grapheme clusters), 1 to 128 on a valid card.
  const std::string& name() const noexcept { return name_; }
  // The sender's DER certificate: the pin for every later connection.
  const Bytes& certificate() const noexcept { return certificate_; }
  // The last wall-clock moment at which the card may be accepted.
  Date expires() const noexcept { return expires_; }
  // IPv4 texts as the sender wrote them; use only their canonical form.
  const std::optional<std::vector<std::string>>& hosts() const noexcept { return hosts_; }
  const std::optional<PairingRole>& pairingRole() const noexcept { return pairingRole_; }
  void setPairingRole(std::optional<PairingRole> role) { pairingRole_ = role; }

  // SHA-256 of the certificate as 64 lower-case hexadecimal digits.
  std::string fingerprint() const;

  // "quandrel-pair:" followed by the padded standard Base64 of the card's
  // JSON. Throws json::EncodeError when the JSON cannot be written (a name
  // that is not UTF-8).
  std::string encoded() const;

  // Reads the text form and validates it against the wall-clock `now`.
  // White space and line breaks around the text are ignored. Throws
  // Error<DeviceError>: invalidCard for a bad prefix, a text over 16383
  // bytes, bad Base64 or a field breaking `validate`, cardClockMismatch for
  // an expiry outside the window; json::DecodeError for JSON that is not a card.
  static ConnectionCard decode(std::string_view text, Date now);

  // The checks a received card must pass, first failure thrown: version 1;
  // name of 1 to 128 characters; certificate of at most 8191 bytes; at most
  // 8 hosts, each a safe IPv4 address; a certificate that parses
  // (invalidCard); then now < expires <= now + 3600 s (cardClockMismatch).
  void validate(Date now) const;

  json::Json toJson() const;
  static ConnectionCard fromJson(const json::Json& value);

  friend bool operator==(const ConnectionCard&, const ConnectionCard&) = default;

private:
  std::int64_t version_;
  Uuid id_;
  std::string name_;
  Bytes certificate_;
  Date expires_;
  std::optional<std::vector<std::string>> hosts_;
  std::optional<PairingRole> pairingRole_;
};

}  // namespace quandrel
