#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "engine/transport/connection_card.h"
#include "engine/transport/local_ipv4_interface.h"
#include "engine/transport/tls_identity.h"
#include "runtime/bytes.h"
#include "runtime/date.h"
#include "runtime/uuid.h"

namespace quandrel {

// What the program tells the user when the identity cannot be loaded or made;
// start-up stops after showing it, and the identity file is left as it was.
inline constexpr std::string_view kIdentityLoadFailedMessage = "Quandrel identity could not be loaded.";
inline constexpr std::string_view kIdentityLoadFailedInformativeText =
    "Existing data was preserved. Check the app's private storage permissions.";

// This device's long-lived identity: a UUID, a P-256 key and the self-signed
// certificate that carries the UUID as its common name (see
// device_certificate.h). Peers pin the exact certificate bytes, so the
// identity file is made once and afterwards only read: nothing here rewrites,
// renews or deletes it. Immutable after construction and shared read-only by
// every lane and the pairing service, from any thread.
class DeviceIdentity {
public:
  static constexpr std::string_view kFileName = "identity-v1.json";
  static constexpr std::int64_t kFileVersion = 1;
  // Far above any identity file made here (about 1 KB); a larger file is refused unread.
  static constexpr std::size_t kMaximumFileBytes = 64 * 1024;

  // Loads "identity-v1.json" from `directory`, or creates it when no item by
  // that name exists. The folder is made private (0700, also when it existed
  // with a wider mode); the file is created 0600.
  // Throws, leaving an existing file untouched:
  // - Error<DeviceError>: unsafePermissions for a file that is a link, not a
  //   regular file, owned by another user or open to group or others;
  //   unsupportedState for a file of another version; invalidIdentity for an
  //   unusable key or certificate, a key that does not belong to the
  //   certificate, a certificate whose common name is not the file's id, or a
  //   new file that could not be created;
  // - json::DecodeError for a file that is not an identity record;
  // - Error<FileError> when the folder or the file cannot be read or made.
  explicit DeviceIdentity(const std::filesystem::path& directory);

  // The identity stored in the bytes of an identity file, checked as loading
  // checks it (everything but the file's permissions).
  static DeviceIdentity fromFileContents(ByteSpan contents);

  DeviceIdentity(DeviceIdentity&&) noexcept = default;
  DeviceIdentity& operator=(DeviceIdentity&&) noexcept = default;

  const Uuid& id() const noexcept { return id_; }
  // Certificate and key for TLS and DTLS, held in memory only.
  const TlsIdentity& identity() const noexcept { return identity_; }
  // The certificate in DER, exactly as stored in the file.
  const Bytes& certificate() const noexcept { return identity_.certificateDer(); }
  // SHA-256 of `certificate`: 32 raw bytes.
  Bytes fingerprint() const;

  // This device's connection card, valid for 15 minutes from `now`, without a
  // pairing role. The name is cut to its first 128 characters; an empty name
  // is replaced by `computerName` (HostInfo::computerName), and that, when
  // empty too, by a fixed name. Hosts are the private and link-local IPv4
  // addresses of `interfaces` (this machine's, as the network path reports
  // them), at most the 8 a receiver accepts (see announcedIPv4Hosts).
  ConnectionCard card(std::string_view name, Date now, std::span<const LocalIPv4Interface> interfaces,
                      std::string_view computerName = {}) const;

private:
  DeviceIdentity(Uuid id, TlsIdentity identity);
  static DeviceIdentity loadOrCreate(const std::filesystem::path& directory);
  static DeviceIdentity create(const std::filesystem::path& directory, const std::filesystem::path& file);

  Uuid id_;
  TlsIdentity identity_;
};

}  // namespace quandrel
