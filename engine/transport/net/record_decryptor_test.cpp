// The decrypting thread of a stream connection on a real socket, fed records
// by a TLS client that runs in memory: the stream whole and in order, also
// once the records are opened without the library, and how it ends
// (close_notify, a socket closed mid-record, a damaged or malformed record,
// the other side's alert); the other side's key updates.

#include "engine/transport/net/record_decryptor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <openssl/aead.h>
#include <openssl/digest.h>

#include "engine/transport/device_identity.h"
#include "engine/transport/net/record_opener.h"

namespace quandrel::net {
namespace {

using namespace std::chrono_literals;

Bytes recordDecryptorPattern(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 10));
  return data;
}

// A TLS 1.3 client and server that finished their handshake in memory; the
// server's input is read in place, as a stream connection's is.
class HandshakenPair {
public:
  explicit HandshakenPair(const std::filesystem::path& folder)
      : clientIdentity_(folder / "client"), serverIdentity_(folder / "server") {
    client_ = make(clientIdentity_, clientBio_, toServer_, true);
    serverBio_.inPlace = true;
    serverBio_.input.resize(256 * 1024);
    server_ = make(serverIdentity_, serverBio_, toClient_, false);
  }

  bool handshake() {
    for (int round = 0; round < 10; ++round) {
      const int client = SSL_do_handshake(client_.get());
      moveToServer();
      const int server = SSL_do_handshake(server_.get());
      clientBio_.input.insert(clientBio_.input.end(), toClient_.begin(), toClient_.end());
      toClient_.clear();
      if (client == 1 && server == 1) return true;
    }
    return false;
  }

  // The client's records for `data`, and after them `close_notify` when asked.
  Bytes seal(const Bytes& data, bool closeNotify) {
    for (std::size_t offset = 0; offset < data.size();) {
      const int written = SSL_write(client_.get(), data.data() + offset,
                                    static_cast<int>(std::min<std::size_t>(data.size() - offset, 1 << 20)));
      if (written <= 0) return {};
      offset += static_cast<std::size_t>(written);
    }
    if (closeNotify) SSL_shutdown(client_.get());
    return std::exchange(toServer_, Bytes());
  }

  // The client's KeyUpdate record, asking for one in return or not.
  Bytes keyUpdate(bool requested) {
    if (SSL_key_update(client_.get(), requested ? SSL_KEY_UPDATE_REQUESTED : SSL_KEY_UPDATE_NOT_REQUESTED) != 1)
      return {};
    // A write of nothing sends what is queued.
    SSL_write(client_.get(), "", 0);
    return std::exchange(toServer_, Bytes());
  }

  // A record of outer type `outerType` sealed with the client's current keys
  // as the next one, whose inner plaintext is `inner` (content type and
  // padding included); its header says `length` when given.
  Bytes craft(std::uint8_t outerType, const Bytes& inner, std::optional<std::uint16_t> length = std::nullopt) {
    bssl::Span<const std::uint8_t> read;
    bssl::Span<const std::uint8_t> write;
    if (!bssl::SSL_get_traffic_secrets(client_.get(), &read, &write)) return {};
    const ByteSpan secret(write.data(), write.size());
    std::uint8_t key[16];
    std::uint8_t iv[12];
    if (SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(client_.get())) != 0x1301 ||
        !RecordOpener::expandLabel(EVP_sha256(), secret, "key", key, sizeof key) ||
        !RecordOpener::expandLabel(EVP_sha256(), secret, "iv", iv, sizeof iv))
      return {};
    const std::uint64_t sequence = SSL_get_write_sequence(client_.get());
    for (int i = 0; i < 8; ++i) iv[11 - i] ^= static_cast<std::uint8_t>(sequence >> (8 * i));
    bssl::ScopedEVP_AEAD_CTX context;
    if (EVP_AEAD_CTX_init(context.get(), EVP_aead_aes_128_gcm(), key, sizeof key, 16, nullptr) != 1) return {};
    const std::size_t sealedBytes = inner.size() + 16;
    const std::uint16_t said = length.value_or(static_cast<std::uint16_t>(sealedBytes));
    Bytes record = {outerType, 3, 3, static_cast<std::uint8_t>(said >> 8), static_cast<std::uint8_t>(said)};
    record.resize(5 + sealedBytes);
    std::size_t out = 0;
    if (EVP_AEAD_CTX_seal(context.get(), record.data() + 5, &out, sealedBytes, iv, sizeof iv, inner.data(),
                          inner.size(), record.data(), 5) != 1)
      return {};
    return record;
  }

  SSL* client() { return client_.get(); }
  // Gives the client what the server wrote since the last call.
  void deliverToClient(const Bytes& bytes) {
    clientBio_.input.insert(clientBio_.input.end(), bytes.begin(), bytes.end());
  }

  SSL* server() { return server_.get(); }
  tls::BioChannel& serverBio() { return serverBio_; }
  // What the server wrote to its output since the handshake.
  const Bytes& serverOutput() const { return toClient_; }
  Bytes takeServerOutput() { return std::exchange(toClient_, Bytes()); }

private:
  bssl::UniquePtr<SSL> make(const DeviceIdentity& identity, tls::BioChannel& bio, Bytes& output, bool client) {
    auto context = tls::makeContext({&identity.identity(), Transport::stream, verify_});
    if (!context) return nullptr;
    bssl::UniquePtr<SSL> ssl(SSL_new(context->get()));
    tls::attachVerifier(ssl.get(), &verify_);
    bio.output = [&output](const std::uint8_t* data, std::size_t size) {
      output.insert(output.end(), data, data + size);
    };
    BIO* channel = tls::newChannelBio(&bio);
    SSL_set_bio(ssl.get(), channel, channel);
    if (client)
      SSL_set_connect_state(ssl.get());
    else
      SSL_set_accept_state(ssl.get());
    return ssl;
  }

  void moveToServer() {
    std::memcpy(serverBio_.input.data() + serverBio_.inputEnd, toServer_.data(), toServer_.size());
    serverBio_.inputEnd += toServer_.size();
    toServer_.clear();
  }

  VerifyCallback verify_ = [](const PresentedCertificates&) { return true; };
  DeviceIdentity clientIdentity_;
  DeviceIdentity serverIdentity_;
  tls::BioChannel clientBio_;
  tls::BioChannel serverBio_;
  Bytes toServer_;
  Bytes toClient_;
  bssl::UniquePtr<SSL> client_;
  bssl::UniquePtr<SSL> server_;
};

// Everything a test took from a decryptor until it ended or failed.
struct TakenAll {
  Bytes bytes;
  std::size_t largestPiece = 0;
  bool ended = false;
  std::optional<NetworkError> error;
  bool wrote = false;
  // What the library wrote while the decryptor read.
  Bytes diverted;
  bool opened = false;  // the decryptor opened records itself
  // Pieces that came in a buffer given back before.
  std::size_t refilled = 0;
  // What the sending end got through, and why it stopped short (0: it did not).
  std::size_t sent = 0;
  int sendError = 0;
};

// Sends `sealed` through a socket to a decryptor reading `pair`'s server in
// pieces of `pieceBytes`, and takes everything until it ends or fails; with
// `giveBack`, every piece is overwritten and given back once copied out.
TakenAll decryptAll(HandshakenPair& pair, const Bytes& sealed, std::size_t pieceBytes, bool giveBack = false) {
  TakenAll all;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    ADD_FAILURE() << "socketpair: " << std::strerror(errno);
    return all;
  }
  std::thread sender([&] {
    while (all.sent < sealed.size()) {
      const ssize_t count = ::send(ends[0], sealed.data() + all.sent, sealed.size() - all.sent, MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        all.sendError = count < 0 ? errno : EIO;
        break;
      }
      all.sent += static_cast<std::size_t>(count);
    }
    ::close(ends[0]);
  });

  std::mutex sslMutex;
  std::mutex readyMutex;
  std::condition_variable readyChanged;
  bool ready = false;
  {
    // Little read ahead, so that decryption also pauses for the taker.
    RecordDecryptor decryptor(
        pair.server(), pair.serverBio(), sslMutex, ends[1], pieceBytes, 64 * 1024,
        [&] {
          {
            std::lock_guard lock(readyMutex);
            ready = true;
          }
          readyChanged.notify_all();
        },
        "test-decrypt");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::vector<Bytes> done;
    std::set<const std::uint8_t*> givenBack;
    while (!all.ended && !all.error && std::chrono::steady_clock::now() < deadline) {
      RecordDecryptor::Taken taken = decryptor.take(std::exchange(done, {}));
      for (Bytes& piece : taken.pieces) {
        all.bytes.insert(all.bytes.end(), piece.begin(), piece.end());
        all.largestPiece = std::max(all.largestPiece, piece.size());
        if (!giveBack) continue;
        if (givenBack.contains(piece.data())) ++all.refilled;
        givenBack.insert(piece.data());
        std::fill(piece.begin(), piece.end(), 0xEE);
        done.push_back(std::move(piece));
      }
      all.ended = taken.ended;
      all.error = taken.error;
      all.wrote = all.wrote || taken.wrote;
      if (!taken.pieces.empty() || all.ended || all.error) continue;
      std::unique_lock lock(readyMutex);
      readyChanged.wait_for(lock, 100ms, [&] { return ready; });
      ready = false;
    }
    decryptor.stop();
    all.opened = decryptor.opensRecords();
    std::lock_guard lock(sslMutex);
    all.diverted = decryptor.takeOutput();
  }
  // After a failure nothing reads the rest any more.
  ::shutdown(ends[1], SHUT_RDWR);
  sender.join();
  ::close(ends[1]);
  return all;
}

class RecordDecryptorTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/quandrel-decryptor-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::unique_ptr<HandshakenPair> handshaken() {
    auto pair = std::make_unique<HandshakenPair>(folder_ / std::to_string(pairs_++));
    if (!pair->handshake()) return nullptr;
    return pair;
  }

  std::filesystem::path folder_;
  int pairs_ = 0;
};

// The client's data records: 16 KiB of data each.
constexpr std::size_t kRecordDecryptorRecordData = 16 * 1024;
constexpr std::size_t kRecordDecryptorRecordBytes = kRecordDecryptorRecordData + 5 + 1 + 16;

TEST_F(RecordDecryptorTest, TheStreamComesWholeInPiecesThenItsEndOrFailure) {
  enum class Ending { closeNotify, cutMidRecord, damagedRecord };
  // Small pieces: most records are split over pieces; a piece of 16 whole
  // records: most are opened straight into it.
  for (const std::size_t pieceBytes : {std::size_t{1000}, 16 * kRecordDecryptorRecordData}) {
    for (const Ending ending : {Ending::closeNotify, Ending::cutMidRecord, Ending::damagedRecord}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(ending) << " in pieces of " << pieceBytes);
      auto pair = handshaken();
      ASSERT_TRUE(pair);
      const Bytes data = recordDecryptorPattern((1 << 20) + 5);
      Bytes sealed = pair->seal(data, ending == Ending::closeNotify);
      ASSERT_GT(sealed.size(), data.size());
      if (ending == Ending::cutMidRecord) sealed.resize(sealed.size() - 10);
      const std::size_t damaged = sealed.size() / 2;
      if (ending == Ending::damagedRecord) sealed[damaged] ^= 0x40;

      const TakenAll all = decryptAll(*pair, sealed, pieceBytes);

      EXPECT_TRUE(all.opened) << "records are opened without the library after the first one";
      EXPECT_LE(all.largestPiece, pieceBytes);
      ASSERT_LE(all.bytes.size(), data.size());
      EXPECT_TRUE(std::equal(all.bytes.begin(), all.bytes.end(), data.begin())) << "what came is the stream's start";
      switch (ending) {
        case Ending::closeNotify:
          EXPECT_TRUE(all.ended);
          EXPECT_FALSE(all.error);
          EXPECT_EQ(all.bytes.size(), data.size());
          break;
        case Ending::cutMidRecord:
          // Nothing more can come: the stream is over without its last record.
          EXPECT_TRUE(all.ended);
          EXPECT_FALSE(all.error);
          EXPECT_LT(all.bytes.size(), data.size());
          break;
        case Ending::damagedRecord:
          ASSERT_TRUE(all.error);
          EXPECT_EQ(all.error->kind, NetworkError::Kind::tls);
          EXPECT_NE(all.error->description.find("authentication"), std::string::npos) << all.error->description;
          // Every record before the damaged one, nothing of it.
          EXPECT_EQ(all.bytes.size(), damaged / kRecordDecryptorRecordBytes * kRecordDecryptorRecordData);
          // The library's alert waits for the owner to send it in order.
          EXPECT_TRUE(all.wrote);
          EXPECT_FALSE(all.diverted.empty());
          break;
      }
      EXPECT_TRUE(pair->serverOutput().empty()) << "nothing written while reading goes around the owner";
    }
  }
}

TEST_F(RecordDecryptorTest, PiecesGivenBackAreFilledAgainWithNothingOfWhatTheyHeld) {
  // Whole records opened straight into the piece, records split over small
  // pieces, and pieces that end short of a record.
  for (const std::size_t pieceBytes : {std::size_t{1000}, kRecordDecryptorRecordData, std::size_t{20000}}) {
    SCOPED_TRACE(pieceBytes);
    auto pair = handshaken();
    ASSERT_TRUE(pair);
    const Bytes data = recordDecryptorPattern((1 << 20) + 5);
    const TakenAll all = decryptAll(*pair, pair->seal(data, true), pieceBytes, /*giveBack=*/true);
    EXPECT_TRUE(all.ended);
    EXPECT_FALSE(all.error);
    ASSERT_EQ(all.bytes.size(), data.size());
    EXPECT_TRUE(all.bytes == data) << "a given-back piece shows none of the bytes it held";
    EXPECT_LE(all.largestPiece, pieceBytes);
    EXPECT_GT(all.refilled, 0u) << "given-back pieces are filled again";
  }
}
TEST_F(RecordDecryptorTest, AMalformedRecordOrTheOtherSidesAlertFailsTheStreamAfterWhatCameBefore) {
  const auto inner = [](std::size_t dataBytes, std::uint8_t type, std::size_t padding = 0) {
    Bytes bytes = recordDecryptorPattern(dataBytes);
    bytes.push_back(type);
    bytes.resize(bytes.size() + padding, 0);
    return bytes;
  };
  struct Case {
    const char* name;
    std::function<Bytes(HandshakenPair&)> record;
    const char* error;  // in the failure's text; none: the record's data comes
    bool alertSent;
  };
  const Case cases[] = {
      {"data with padding", [&](HandshakenPair& p) { return p.craft(23, inner(100, 23, 30)); }, nullptr, false},
      {"outer type handshake", [&](HandshakenPair& p) { return p.craft(22, inner(100, 23)); }, "type 22", true},
      {"outer type alert",
       [&](HandshakenPair& p) {
         return p.craft(21, Bytes{1, 0, 21});
       },
       "type 21", true},
      {"oversized", [&](HandshakenPair& p) { return p.craft(23, inner(100, 23), (1 << 14) + 257); }, "longer", true},
      {"plaintext over 16 KiB", [&](HandshakenPair& p) { return p.craft(23, inner((1 << 14) + 1, 23)); },
       "plaintext longer", true},
      {"all zero inner plaintext", [&](HandshakenPair& p) { return p.craft(23, Bytes(100, 0)); }, "content type", true},
      {"unknown inner type", [&](HandshakenPair& p) { return p.craft(23, inner(10, 24)); }, "inner type 24", true},
      {"fatal alert",
       [&](HandshakenPair& p) {
         return p.craft(23, Bytes{2, SSL_AD_HANDSHAKE_FAILURE, 21});
       },
       "alert", false},
      {"client hello",
       [&](HandshakenPair& p) {
         return p.craft(23, Bytes{1, 0, 0, 0, 22});
       },
       "message 1", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto pair = handshaken();
    ASSERT_TRUE(pair);
    const Bytes data = recordDecryptorPattern(200 * 1024);
    Bytes sealed = pair->seal(data, false);
    const Bytes record = test.record(*pair);
    ASSERT_FALSE(record.empty());
    sealed.insert(sealed.end(), record.begin(), record.end());

    const TakenAll all = decryptAll(*pair, sealed, 64 * 1024);

    EXPECT_TRUE(all.opened);
    if (test.error == nullptr) {
      EXPECT_EQ(all.sent, sealed.size()) << "the sending end stopped: " << std::strerror(all.sendError);
      EXPECT_FALSE(all.error);
      ASSERT_EQ(all.bytes.size(), data.size() + 100);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), all.bytes.begin()));
      EXPECT_TRUE(std::equal(all.bytes.begin() + static_cast<std::ptrdiff_t>(data.size()), all.bytes.end(),
                             recordDecryptorPattern(100).begin()));
      continue;
    }
    ASSERT_TRUE(all.error);
    EXPECT_NE(all.error->description.find(test.error), std::string::npos) << all.error->description;
    ASSERT_EQ(all.bytes.size(), data.size()) << "all that came before, nothing of the bad record";
    EXPECT_EQ(all.bytes, data);
    EXPECT_EQ(all.wrote, test.alertSent);
    EXPECT_EQ(all.diverted.empty(), !test.alertSent);
  }
}

TEST_F(RecordDecryptorTest, TheStreamGoesOnOverTheOtherSidesKeyUpdates) {
  for (const bool requested : {false, true}) {
    SCOPED_TRACE(requested ? "an update asked in return" : "no update asked");
    auto pair = handshaken();
    ASSERT_TRUE(pair);
    const Bytes data = recordDecryptorPattern(3 * 100 * 1024);
    const auto part = [&](int index) {
      return Bytes(data.begin() + index * 100 * 1024, data.begin() + (index + 1) * 100 * 1024);
    };
    Bytes sealed = pair->seal(part(0), false);
    for (int index = 1; index < 3; ++index) {
      const Bytes update = pair->keyUpdate(requested);
      ASSERT_FALSE(update.empty());
      const Bytes more = pair->seal(part(index), index == 2);
      sealed.insert(sealed.end(), update.begin(), update.end());
      sealed.insert(sealed.end(), more.begin(), more.end());
    }
    bssl::Span<const std::uint8_t> read;
    bssl::Span<const std::uint8_t> write;
    ASSERT_TRUE(bssl::SSL_get_traffic_secrets(pair->server(), &read, &write));
    const Bytes writeSecret(write.begin(), write.end());

    const TakenAll all = decryptAll(*pair, sealed, 64 * 1024);

    EXPECT_TRUE(all.opened);
    EXPECT_FALSE(all.error);
    EXPECT_TRUE(all.ended);
    EXPECT_EQ(all.bytes, data);
    // The answer waits for the server's next write, as when the library reads.
    EXPECT_TRUE(all.diverted.empty());
    ASSERT_TRUE(bssl::SSL_get_traffic_secrets(pair->server(), &read, &write));
    EXPECT_EQ(Bytes(write.begin(), write.end()) != writeSecret, requested) << "the server updated its own keys";
    // The server's next write reaches the client, with the key update first
    // when one was asked.
    ASSERT_EQ(SSL_write(pair->server(), "after", 5), 5);
    pair->deliverToClient(pair->takeServerOutput());
    char got[16] = {};
    ASSERT_EQ(SSL_read(pair->client(), got, sizeof got), 5);
    EXPECT_EQ(std::string(got, 5), "after");
  }
}

}  // namespace
}  // namespace quandrel::net
