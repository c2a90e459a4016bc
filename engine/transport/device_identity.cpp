#include "engine/transport/device_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/mem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "engine/transport/device_certificate.h"
#include "engine/transport/device_error.h"
#include "engine/transport/device_key.h"
#include "engine/transport/local_ipv4_interface.h"
#include "runtime/atomic_file.h"
#include "runtime/error.h"
#include "runtime/json.h"
#include "runtime/logger.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kIdentityVersionKey = "version";
constexpr std::string_view kIdentityIdKey = "id";
constexpr std::string_view kIdentityPrivateKeyKey = "privateKey";
constexpr std::string_view kIdentityCertificateKey = "certificate";
constexpr std::string_view kTemporaryPrefix = "identity-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kFallbackName = "Computer";

const Logger& identityLogger() {
  static const Logger instance("identity");
  return instance;
}

// Clears the bytes of a buffer that held key material when it goes out of scope.
template <typename Buffer>
class Cleansed {
public:
  explicit Cleansed(Buffer& buffer) : buffer_(buffer) {}
  ~Cleansed() { OPENSSL_cleanse(buffer_.data(), buffer_.size()); }
  Cleansed(const Cleansed&) = delete;
  Cleansed& operator=(const Cleansed&) = delete;

private:
  Buffer& buffer_;
};

// The parsed JSON keeps the key's Base64 text; clear it once read.
class CleansedKeyText {
public:
  explicit CleansedKeyText(json::Json& record) : record_(record) {}
  ~CleansedKeyText() {
    if (!record_.is_object()) return;
    const auto entry = record_.find(kIdentityPrivateKeyKey);
    if (entry != record_.end() && entry->is_string()) {
      auto& text = entry->get_ref<std::string&>();
      OPENSSL_cleanse(text.data(), text.size());
    }
  }
  CleansedKeyText(const CleansedKeyText&) = delete;
  CleansedKeyText& operator=(const CleansedKeyText&) = delete;

private:
  json::Json& record_;
};

// The folder is private to this user, also when it existed with a wider mode.
void makePrivateFolder(const std::filesystem::path& directory) {
  ensurePrivateDirectory(directory);
  const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) fail(FileError::ioFailure);
  const bool tightened = ::fchmod(folder, 0700) == 0;
  ::close(folder);
  if (!tightened) fail(FileError::ioFailure);
}

void syncFolder(const std::filesystem::path& directory) {
  const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) fail(FileError::ioFailure);
  const bool synced = ::fsync(folder) == 0;
  ::close(folder);
  if (!synced) fail(FileError::ioFailure);
}

// Moves `from` to `to` unless an item exists at `to`: a file that appeared
// meanwhile is another start-up's identity and must not be replaced.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string cardName(std::string_view requested, std::string_view computerName) {
  std::string name = graphemePrefix(requested, ConnectionCard::kMaximumNameCharacters);
  if (!name.empty()) return name;
  if (!isValidUtf8(computerName)) return std::string(kFallbackName);
  name = graphemePrefix(computerName, ConnectionCard::kMaximumNameCharacters);
  return name.empty() ? std::string(kFallbackName) : name;
}

bool commonNameIs(const X509& certificate, const Uuid& id) {
  const X509_NAME* subject = X509_get_subject_name(&certificate);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0) return false;
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* text = nullptr;
  const int length = ASN1_STRING_to_UTF8(&text, value);
  if (length < 0) return false;
  const auto parsed = Uuid::fromString(std::string_view(reinterpret_cast<const char*>(text), std::size_t(length)));
  OPENSSL_free(text);
  return parsed && *parsed == id;
}

bool keyBelongsTo(const EVP_PKEY& key, const X509& certificate) {
  bssl::UniquePtr<EVP_PKEY> published(X509_get_pubkey(const_cast<X509*>(&certificate)));
  return published && EVP_PKEY_cmp(published.get(), &key) == 1;
}

}  // namespace

DeviceIdentity::DeviceIdentity(Uuid id, TlsIdentity identity) : id_(id), identity_(std::move(identity)) {}

DeviceIdentity::DeviceIdentity(const std::filesystem::path& directory) : DeviceIdentity(loadOrCreate(directory)) {}

DeviceIdentity DeviceIdentity::loadOrCreate(const std::filesystem::path& directory) {
  makePrivateFolder(directory);
  const std::filesystem::path file = directory / kFileName;
  FileFacts facts;
  Bytes contents;
  bool exists = true;
  try {
    contents = readFileBounded(file, kMaximumFileBytes, &facts);
  } catch (const Error<FileError>& error) {
    if (error.code() == FileError::isLink || error.code() == FileError::notRegular) {
      identityLogger().error("Identity file refused: not a regular file");
      fail(DeviceError::unsafePermissions);
    }
    if (error.code() != FileError::notFound) throw;
    exists = false;
  }
  if (!exists) return create(directory, file);
  const Cleansed cleansed(contents);
  if ((facts.mode & 077) != 0 || facts.owner != ::geteuid()) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", facts.mode & 07777);
    identityLogger().error("Identity file refused: mode {} owner {}", {pub(mode), pub(std::int64_t(facts.owner))});
    fail(DeviceError::unsafePermissions);
  }
  return fromFileContents(contents);
}

DeviceIdentity DeviceIdentity::fromFileContents(ByteSpan contents) {
  json::Json record = json::parse(contents);
  const CleansedKeyText cleansedText(record);
  const json::Reader reader(record);
  const auto version = reader.required<std::int64_t>(kIdentityVersionKey);
  const auto id = reader.required<Uuid>(kIdentityIdKey);
  Bytes scalar = reader.required<Bytes>(kIdentityPrivateKeyKey);
  const Cleansed cleansedScalar(scalar);
  Bytes certificateDer = reader.required<Bytes>(kIdentityCertificateKey);

  if (version != kFileVersion) fail(DeviceError::unsupportedState);
  bssl::UniquePtr<EVP_PKEY> key = importDeviceKey(scalar);
  if (!key) fail(DeviceError::invalidIdentity);
  bssl::UniquePtr<X509> certificate = parseCertificate(certificateDer);
  if (!certificate) fail(DeviceError::invalidIdentity);
  if (!commonNameIs(*certificate, id) || !keyBelongsTo(*key, *certificate)) fail(DeviceError::invalidIdentity);
  return DeviceIdentity(id, TlsIdentity(std::move(key), std::move(certificate), std::move(certificateDer)));
}

DeviceIdentity DeviceIdentity::create(const std::filesystem::path& directory, const std::filesystem::path& file) {
  bssl::UniquePtr<EVP_PKEY> key = generateDeviceKey();
  if (!key) fail(DeviceError::invalidIdentity);
  const Uuid id = Uuid::random();
  Bytes certificateDer = makeDeviceCertificate(*key, id, Date::now());
  bssl::UniquePtr<X509> certificate = parseCertificate(certificateDer);
  if (!certificate) fail(DeviceError::invalidIdentity);

  Bytes scalar = exportDeviceKey(*key);
  const Cleansed cleansedScalar(scalar);
  json::Json record = json::Writer()
                          .set(kIdentityVersionKey, kFileVersion)
                          .set(kIdentityIdKey, id)
                          .set(kIdentityPrivateKeyKey, scalar)
                          .set(kIdentityCertificateKey, certificateDer)
                          .take();
  const CleansedKeyText cleansedText(record);
  Bytes contents = json::serializeBytes(record);
  const Cleansed cleansedContents(contents);

  const std::filesystem::path temporary =
      directory / (std::string(kTemporaryPrefix) + Uuid::random().toString() + std::string(kTemporarySuffix));
  try {
    writeFileAtomically(temporary, contents);
  } catch (const Error<FileError>&) {
    fail(DeviceError::invalidIdentity);
  }
  if (!moveWithoutReplacing(temporary, file)) {
    const int reason = errno;
    ::unlink(temporary.c_str());
    identityLogger().error("Identity file could not be put in place (errno {})", {pub(reason)});
    fail(FileError::ioFailure);
  }
  syncFolder(directory);
  identityLogger().notice("Created device identity {}", {pub(id.toString())});
  return DeviceIdentity(id, TlsIdentity(std::move(key), std::move(certificate), std::move(certificateDer)));
}

Bytes DeviceIdentity::fingerprint() const { return sha256Digest(certificate()); }

ConnectionCard DeviceIdentity::card(std::string_view name, Date now, std::span<const LocalIPv4Interface> interfaces,
                                    std::string_view computerName) const {
  return ConnectionCard(ConnectionCard::kVersion, id_, cardName(name, computerName), certificate(),
                        now.addingSeconds(ConnectionCard::kLifetimeSeconds),
                        announcedIPv4Hosts(interfaces, ConnectionCard::kMaximumHosts));
}

}  // namespace quandrel
