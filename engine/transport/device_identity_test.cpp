#include "engine/transport/device_identity.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/transport/device_certificate.h"
#include "engine/transport/device_error.h"
#include "engine/transport/device_key.h"
#include "engine/transport/ipv4_address.h"
#include "runtime/atomic_file.h"
#include "runtime/base64.h"
#include "runtime/error.h"
#include "runtime/json.h"
#include "runtime/testing/file_size_limit.h"
#include "runtime/unicode.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

class DeviceIdentityTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/quandrel-identity-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ / "state";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file() const { return folder_ / "identity-v1.json"; }

  static Bytes read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const fs::path& path, ByteSpan data, fs::perms mode = fs::perms(0600)) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    fs::permissions(path, mode);
  }
  static unsigned modeOf(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0);
    return facts.st_mode & 07777;
  }

  // A valid identity file's record, made once through the real creation path.
  json::Json validRecord(std::string_view name) {
    const fs::path other = root_ / name;
    DeviceIdentity made(other);
    return json::parse(read(other / "identity-v1.json"));
  }

  fs::path root_;
  fs::path folder_;
};

template <typename Fn>
std::optional<DeviceError> deviceErrorOf(Fn&& fn) {
  try {
    fn();
  } catch (const Error<DeviceError>& error) {
    return error.code();
  }
  return std::nullopt;
}

TEST_F(DeviceIdentityTest, CreatesAPrivateFileWithANewIdentity) {
  const double before = Date::now().unixSeconds();
  DeviceIdentity identity(folder_);
  const double after = Date::now().unixSeconds();

  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
  std::vector<fs::path> entries(fs::directory_iterator(folder_), fs::directory_iterator{});
  EXPECT_EQ(entries, std::vector<fs::path>{file()});  // no temporary file left behind

  const json::Json record = json::parse(read(file()));
  EXPECT_EQ(record.at("version"), 1);
  EXPECT_EQ(json::decode<Uuid>(record.at("id")), identity.id());
  EXPECT_EQ(json::decode<Bytes>(record.at("privateKey")).size(), 32u);
  EXPECT_EQ(json::decode<Bytes>(record.at("certificate")), identity.certificate());
  EXPECT_EQ(identity.identity().certificateDer(), identity.certificate());
  EXPECT_EQ(identity.fingerprint(), sha256Digest(identity.certificate()));

  const auto certificate = parseCertificate(identity.certificate());
  ASSERT_TRUE(certificate);
  const X509_NAME_ENTRY* entry = X509_NAME_get_entry(X509_get_subject_name(certificate.get()), 0);
  const ASN1_STRING* commonName = X509_NAME_ENTRY_get_data(entry);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(commonName)),
                             std::size_t(ASN1_STRING_length(commonName))),
            identity.id().toString());

  // Validity: 300 s before and 157,680,000 s after the moment of creation, to the second.
  bssl::UniquePtr<ASN1_TIME> epoch(ASN1_TIME_set(nullptr, 0));
  auto secondsOf = [&](const ASN1_TIME* time) {
    int days = 0, seconds = 0;
    EXPECT_TRUE(ASN1_TIME_diff(&days, &seconds, epoch.get(), time));
    return double(days) * 86400 + seconds;
  };
  const double notBefore = secondsOf(X509_get0_notBefore(certificate.get()));
  const double notAfter = secondsOf(X509_get0_notAfter(certificate.get()));
  EXPECT_EQ(notAfter - notBefore, 157'680'300.0);
  EXPECT_GE(notBefore + 300, std::round(before));
  EXPECT_LE(notBefore + 300, std::round(after));
  EXPECT_EQ(X509_get_ext_count(certificate.get()), 3);
}

TEST_F(DeviceIdentityTest, LaterStartsLoadTheSameIdentityWithoutTouchingTheFile) {
  const DeviceIdentity first(folder_);
  const Bytes stored = read(file());
  const DeviceIdentity second(folder_);
  EXPECT_EQ(second.id(), first.id());
  EXPECT_EQ(second.certificate(), first.certificate());
  EXPECT_EQ(second.fingerprint(), first.fingerprint());
  EXPECT_EQ(read(file()), stored);
  EXPECT_EQ(DeviceIdentity::fromFileContents(stored).id(), first.id());
}

TEST_F(DeviceIdentityTest, EveryFolderItCreatesIsPrivate) {
  const fs::path nested = root_ / "data" / "app" / "state";
  const mode_t previousMask = ::umask(0);
  DeviceIdentity identity(nested);
  ::umask(previousMask);
  for (const fs::path& made : {root_ / "data", root_ / "data" / "app", nested}) EXPECT_EQ(modeOf(made), 0700u) << made;
  EXPECT_EQ(modeOf(nested / "identity-v1.json"), 0600u);
}

TEST_F(DeviceIdentityTest, AFailedWriteLeavesNoFileBehind) {
  {
    const testing::FileSizeLimit limit(64);
    EXPECT_EQ(deviceErrorOf([&] { DeviceIdentity identity(folder_); }), DeviceError::invalidIdentity);
  }
  EXPECT_TRUE(fs::is_empty(folder_));
  // The next start creates the identity as usual.
  DeviceIdentity identity(folder_);
  EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(DeviceIdentityTest, AWideFolderIsTightened) {
  fs::create_directories(folder_);
  fs::permissions(folder_, fs::perms(0755));
  DeviceIdentity identity(folder_);
  EXPECT_EQ(modeOf(folder_), 0700u);
  fs::permissions(folder_, fs::perms(0711));
  DeviceIdentity again(folder_);
  EXPECT_EQ(modeOf(folder_), 0700u);
}

TEST_F(DeviceIdentityTest, FileOpenToOthersIsRefusedAndKept) {
  const Uuid id = DeviceIdentity(folder_).id();
  const Bytes stored = read(file());
  struct Case {
    unsigned mode;
    bool loads;
  };
  const Case cases[] = {{0600, true},  {0400, true},  {0700, true},  {0640, false},
                        {0604, false}, {0601, false}, {0660, false}, {0666, false}};
  for (const auto& c : cases) {
    fs::permissions(file(), fs::perms(c.mode));
    const auto error = deviceErrorOf([&] { EXPECT_EQ(DeviceIdentity(folder_).id(), id); });
    if (c.loads) {
      EXPECT_EQ(error, std::nullopt) << std::oct << c.mode;
    } else {
      EXPECT_EQ(error, DeviceError::unsafePermissions) << std::oct << c.mode;
    }
    EXPECT_EQ(modeOf(file()), c.mode);
    EXPECT_EQ(read(file()), stored);
  }
}

TEST_F(DeviceIdentityTest, LinksAndOtherItemsAreRefusedNotReplaced) {
  const fs::path elsewhere = root_ / "elsewhere";
  DeviceIdentity real(elsewhere);
  fs::create_directories(folder_);

  const std::vector<std::pair<const char*, std::function<void()>>> cases{
      {"link to a valid identity", [&] { fs::create_symlink(elsewhere / "identity-v1.json", file()); }},
      {"dangling link", [&] { fs::create_symlink(root_ / "missing.json", file()); }},
      {"folder", [&] { fs::create_directory(file()); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
  };
  for (const auto& [what, makeItem] : cases) {
    makeItem();
    EXPECT_EQ(deviceErrorOf([&] { DeviceIdentity{folder_}; }), DeviceError::unsafePermissions) << what;
    EXPECT_FALSE(fs::exists(root_ / "missing.json")) << what;
    std::vector<fs::path> entries(fs::directory_iterator(folder_), fs::directory_iterator{});
    EXPECT_EQ(entries, std::vector<fs::path>{file()}) << what;
    fs::remove(file());
  }
}

TEST_F(DeviceIdentityTest, FileOfAnotherOwnerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  DeviceIdentity identity(folder_);
  ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
  EXPECT_EQ(deviceErrorOf([&] { DeviceIdentity{folder_}; }), DeviceError::unsafePermissions);
}

TEST_F(DeviceIdentityTest, DamagedFilesAreReportedAndKept) {
  const json::Json valid = validRecord("valid");
  const json::Json stranger = validRecord("stranger");
  auto with = [&](std::string_view key, json::Json value) {
    json::Json changed = valid;
    changed[std::string(key)] = std::move(value);
    return json::serializeBytes(changed);
  };
  auto without = [&](std::string_view key) {
    json::Json changed = valid;
    changed.erase(std::string(key));
    return json::serializeBytes(changed);
  };
  const Bytes key = json::decode<Bytes>(valid.at("privateKey"));
  const Bytes shortKey(key.begin(), key.end() - 1);
  Bytes longKey = key;
  longKey.push_back(0x01);

  enum class Kind { loads, unsupportedState, invalidIdentity, decodeError, tooLarge };
  struct Case {
    const char* what;
    Bytes contents;
    Kind kind;
  };
  const Case cases[] = {
      {"valid with an unknown key", with("comment", "kept"), Kind::loads},
      {"version 2", with("version", 2), Kind::unsupportedState},
      {"no certificate", without("certificate"), Kind::decodeError},
      {"no private key", without("privateKey"), Kind::decodeError},
      {"id not a UUID", with("id", "device"), Kind::decodeError},
      {"not JSON", bytesOf("{\"version\":1,"), Kind::decodeError},
      {"empty", Bytes{}, Kind::decodeError},
      {"31-byte key", with("privateKey", base64Encode(shortKey)), Kind::invalidIdentity},
      {"33-byte key", with("privateKey", base64Encode(longKey)), Kind::invalidIdentity},
      {"zero key", with("privateKey", base64Encode(Bytes(32, 0))), Kind::invalidIdentity},
      {"certificate not a certificate", with("certificate", base64Encode(bytesOf("certificate"))),
       Kind::invalidIdentity},
      {"key of another identity", with("privateKey", stranger.at("privateKey")), Kind::invalidIdentity},
      {"certificate of another identity", with("certificate", stranger.at("certificate")), Kind::invalidIdentity},
      {"id other than the common name", with("id", Uuid::random().toString()), Kind::invalidIdentity},
      {"larger than any identity", Bytes(DeviceIdentity::kMaximumFileBytes + 1, ' '), Kind::tooLarge},
  };
  fs::create_directories(folder_);
  for (const auto& c : cases) {
    write(file(), c.contents);
    Kind kind = Kind::loads;
    try {
      DeviceIdentity identity(folder_);
    } catch (const Error<DeviceError>& error) {
      kind = error.code() == DeviceError::unsupportedState  ? Kind::unsupportedState
             : error.code() == DeviceError::invalidIdentity ? Kind::invalidIdentity
                                                            : Kind::loads;
      EXPECT_TRUE(kind != Kind::loads) << c.what;
    } catch (const json::DecodeError&) {
      kind = Kind::decodeError;
    } catch (const Error<FileError>& error) {
      EXPECT_EQ(error.code(), FileError::tooLarge) << c.what;
      kind = Kind::tooLarge;
    }
    EXPECT_EQ(kind, c.kind) << c.what;
    EXPECT_EQ(read(file()), c.contents) << c.what;
    EXPECT_EQ(modeOf(file()), 0600u) << c.what;
  }
}

TEST_F(DeviceIdentityTest, CardCarriesTheIdentityAndPassesValidation) {
  const DeviceIdentity identity(folder_);
  const Date now{760'000'000.0};
  const std::vector<LocalIPv4Interface> interfaces{
      {"wlan0", IPv4Address{{192, 168, 1, 20}}, true, true},
      {"eth1", IPv4Address{{203, 0, 113, 7}}, false, true},  // public: never announced
      {"docker0", IPv4Address{{172, 17, 0, 1}}, false, false},
  };
  const ConnectionCard card = identity.card("Studio", now, interfaces, "Desk");
  EXPECT_EQ(card.version(), 1);
  EXPECT_EQ(card.id(), identity.id());
  EXPECT_EQ(card.name(), "Studio");
  EXPECT_EQ(card.certificate(), identity.certificate());
  EXPECT_EQ(card.expires(), now.addingSeconds(900));
  EXPECT_EQ(card.pairingRole(), std::nullopt);
  EXPECT_EQ(card.hosts(), (std::vector<std::string>{"172.17.0.1", "192.168.1.20"}));

  EXPECT_EQ(ConnectionCard::decode(card.encoded(), now), card);
  EXPECT_EQ(deviceErrorOf([&] { ConnectionCard::decode(card.encoded(), now.addingSeconds(900)); }),
            DeviceError::cardClockMismatch);
}

TEST_F(DeviceIdentityTest, CardNameIsCutToItsFirst128CharactersAndNeverEmpty) {
  const DeviceIdentity identity(folder_);
  const Date now{760'000'000.0};
  std::string long_;
  for (int i = 0; i < 200; ++i) long_ += "e\xCC\x81";  // 200 characters of 3 bytes
  const ConnectionCard card = identity.card(long_, now, {}, "Desk");
  EXPECT_EQ(graphemeCount(card.name()), 128u);
  EXPECT_EQ(card.name(), long_.substr(0, 128 * 3));
  EXPECT_NO_THROW(ConnectionCard::decode(card.encoded(), now));

  // An empty name falls back to the computer's name, then to a fixed one.
  struct Case {
    std::string computerName;
    std::string cardName;
  };
  const Case cases[] = {{"Desk", "Desk"}, {"", "Computer"}, {"bad\xff", "Computer"}, {long_, long_.substr(0, 128 * 3)}};
  for (const auto& c : cases) {
    const ConnectionCard unnamed = identity.card("", now, {}, c.computerName);
    EXPECT_EQ(unnamed.name(), c.cardName);
    EXPECT_NO_THROW(ConnectionCard::decode(unnamed.encoded(), now));
  }
}

// Both identities serve a mutual TLS 1.3 handshake, and each side sees
// exactly the other's stored certificate bytes: what a pinned lane compares.
TEST_F(DeviceIdentityTest, TlsIdentityServesBothEndsOfAMutualHandshake) {
  const DeviceIdentity server(root_ / "server");
  const DeviceIdentity client(root_ / "client");

  auto makeContext = [](const DeviceIdentity& identity) {
    bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION);
    EXPECT_TRUE(identity.identity().install(context.get()));
    SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                              [](SSL*, std::uint8_t*) { return ssl_verify_ok; });
    return context;
  };
  const auto serverContext = makeContext(server);
  const auto clientContext = makeContext(client);
  bssl::UniquePtr<SSL> serverEnd(SSL_new(serverContext.get()));
  bssl::UniquePtr<SSL> clientEnd(SSL_new(clientContext.get()));
  BIO* serverBio = nullptr;
  BIO* clientBio = nullptr;
  ASSERT_TRUE(BIO_new_bio_pair(&serverBio, 0, &clientBio, 0));
  SSL_set_bio(serverEnd.get(), serverBio, serverBio);
  SSL_set_bio(clientEnd.get(), clientBio, clientBio);
  SSL_set_accept_state(serverEnd.get());
  SSL_set_connect_state(clientEnd.get());

  bool serverDone = false;
  bool clientDone = false;
  for (int round = 0; round < 20 && !(serverDone && clientDone); ++round) {
    if (!clientDone) clientDone = SSL_do_handshake(clientEnd.get()) == 1;
    if (!serverDone) serverDone = SSL_do_handshake(serverEnd.get()) == 1;
  }
  ASSERT_TRUE(serverDone && clientDone);
  EXPECT_EQ(SSL_version(clientEnd.get()), TLS1_3_VERSION);

  auto peerLeaf = [](const SSL* end) {
    const STACK_OF(CRYPTO_BUFFER)* chain = SSL_get0_peer_certificates(end);
    const CRYPTO_BUFFER* leaf = sk_CRYPTO_BUFFER_value(chain, 0);
    return Bytes(CRYPTO_BUFFER_data(leaf), CRYPTO_BUFFER_data(leaf) + CRYPTO_BUFFER_len(leaf));
  };
  EXPECT_EQ(peerLeaf(serverEnd.get()), client.certificate());
  EXPECT_EQ(peerLeaf(clientEnd.get()), server.certificate());
}

}  // namespace
}  // namespace quandrel
