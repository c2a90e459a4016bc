// The decrypting thread of a stream connection on a real socket, fed records
// by a TLS client that runs in memory: the stream whole and in order, and how
// it ends (close_notify, a socket closed mid-record, a damaged record).

#include "engine/transport/net/record_decryptor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/transport/device_identity.h"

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

  SSL* server() { return server_.get(); }
  tls::BioChannel& serverBio() { return serverBio_; }
  // What the server wrote to its output since the handshake.
  const Bytes& serverOutput() const { return toClient_; }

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
};

TEST(RecordDecryptorTest, TheStreamComesWholeInPiecesThenItsEndOrFailure) {
  char pattern[] = "/tmp/quandrel-decryptor-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  enum class Ending { closeNotify, cutMidRecord, damagedRecord };
  for (const Ending ending : {Ending::closeNotify, Ending::cutMidRecord, Ending::damagedRecord}) {
    SCOPED_TRACE(static_cast<int>(ending));
    HandshakenPair pair(folder / std::to_string(static_cast<int>(ending)));
    ASSERT_TRUE(pair.handshake());
    const Bytes data = recordDecryptorPattern((1 << 20) + 5);
    Bytes sealed = pair.seal(data, ending == Ending::closeNotify);
    ASSERT_GT(sealed.size(), data.size());
    if (ending == Ending::cutMidRecord) sealed.resize(sealed.size() - 10);
    if (ending == Ending::damagedRecord) sealed[sealed.size() / 2] ^= 0x40;

    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::thread sender([&] {
      for (std::size_t offset = 0; offset < sealed.size();) {
        const ssize_t count = ::send(ends[0], sealed.data() + offset, sealed.size() - offset, MSG_NOSIGNAL);
        if (count <= 0) break;
        offset += static_cast<std::size_t>(count);
      }
      ::close(ends[0]);
    });

    std::mutex sslMutex;
    std::mutex readyMutex;
    std::condition_variable readyChanged;
    bool ready = false;
    TakenAll all;
    Bytes diverted;
    {
      // Little read ahead, so that decryption also pauses for the taker.
      RecordDecryptor decryptor(
          pair.server(), pair.serverBio(), sslMutex, ends[1], 1000, 64 * 1024,
          [&] {
            {
              std::lock_guard lock(readyMutex);
              ready = true;
            }
            readyChanged.notify_all();
          },
          "test-decrypt");
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!all.ended && !all.error && std::chrono::steady_clock::now() < deadline) {
        RecordDecryptor::Taken taken = decryptor.take();
        for (const Bytes& piece : taken.pieces) {
          all.bytes.insert(all.bytes.end(), piece.begin(), piece.end());
          all.largestPiece = std::max(all.largestPiece, piece.size());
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
      std::lock_guard lock(sslMutex);
      diverted = decryptor.takeOutput();
    }
    // After a failure nothing reads the rest any more.
    ::shutdown(ends[1], SHUT_RDWR);
    sender.join();
    ::close(ends[1]);

    EXPECT_LE(all.largestPiece, 1000u);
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
        EXPECT_LT(all.bytes.size(), data.size() / 2 + 1);
        // The library's alert waits for the owner to send it in order.
        EXPECT_TRUE(all.wrote);
        EXPECT_FALSE(diverted.empty());
        break;
    }
    EXPECT_TRUE(pair.serverOutput().empty()) << "nothing written while reading goes around the owner";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quandrel::net
