#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include "engine/transport/net/connection_base.h"
#include "engine/transport/net/datagram_cookie.h"

namespace quandrel::net {

class DatagramPort;

// Receive buffers hold the largest datagram UDP can carry.
inline constexpr std::size_t kDatagramBytes = 64 * 1024;

// Tests and benchmarks only: makes connections drop a fraction of their
// outgoing application datagrams (never handshake flights or alerts) as a
// lossy route would; the send still completes without error. Shared by every
// connection of one network and read at each send, so it may change at any
// time. Each connection draws from its own generator, seeded from `seed` and
// the order in which connections were made.
struct DatagramLoss {
  std::atomic<double> fraction{0};
  std::atomic<std::uint64_t> seed{1};
  // Datagrams dropped so far.
  std::atomic<std::uint64_t> dropped{0};
};

// DTLS 1.2 over UDP: each send is one record in one datagram, each receive
// one datagram. A record arriving while a receive waits completes it from the
// socket's handler itself (never from inside a call of the owner), so input
// does not wait for another turn of the queue. An outgoing connection owns a connected UDP socket; an
// accepted one is an association on a listener's shared socket
// (DatagramPort), fed the datagrams from its remote address. Handshake
// flights are retransmitted on the timer the library asks for. An outgoing
// connection first proves its address to the listener (DatagramCookie): it
// knocks, resending the knock until the listener's cookie comes, and only
// then starts its handshake, whose ClientHello carries the cookie.
class DatagramConnection final : public ConnectionBase {
public:
  struct Options {
    std::size_t bufferedDatagrams = 256;
    double retryInterval = 1.0;
    // None: nothing is dropped.
    std::shared_ptr<DatagramLoss> loss;
  };

  // Outgoing.
  DatagramConnection(asio::io_context& io, Endpoint to, bssl::UniquePtr<SSL> ssl,
                     std::optional<NetworkError> setupError, VerifyCallback verify, Options options);
  // An association of `port` with `from`, whose first datagram was sent to
  // this device's address `local`.
  DatagramConnection(asio::io_context& io, std::shared_ptr<DatagramPort> port, asio::ip::udp::endpoint from,
                     asio::ip::address_v4 local, bssl::UniquePtr<SSL> ssl, VerifyCallback verify, Options options);
  ~DatagramConnection() override;

  void start() override;
  void send(Bytes data, SendCompletion completion) override;
  void receive(std::size_t maximumLength, ReceiveCompletion completion) override;
  std::vector<std::string> interfaceNames() const override;

  // From the port: one datagram from this association's remote address.
  void deliver(Bytes datagram);
  // An accepted association still in its handshake (counts against the
  // listener's bounds).
  bool isPendingHandshake() const { return !ended() && !established(); }
  // Ends an accepted association still in its handshake because another
  // arrival takes its place, telling the other side with a fatal alert: a
  // real peer whose place went starts again at once, rather than resending
  // its last flight to an association that is gone until it gives up.
  // Reports cancelled as `cancel` does.
  void displace();

private:
  struct OutgoingDatagram {
    Bytes data;
    SendCompletion completion;
  };

  std::shared_ptr<DatagramConnection> self() {
    return std::static_pointer_cast<DatagramConnection>(shared_from_this());
  }
  std::weak_ptr<DatagramConnection> weak() { return self(); }

  void openSocket();
  // Outgoing: sends the knock and resends it until the cookie comes.
  void knock();
  // Outgoing, before the cookie: a datagram that may be the knock's answer.
  void knocked(ByteSpan datagram);
  void receiveSocket();
  void beginHandshake();
  void process(Bytes datagram);
  void driveHandshake();
  void readRecords();
  // Hands buffered records to waiting receives: at once from a socket's
  // handler (completeReceives), posted from inside the owner's calls
  // (serveReceives).
  void completeReceives();
  void serveReceives();
  void writeRecord(Bytes data, SendCompletion completion);
  void pumpOutput();
  void armTimer();
  bool dropForTesting();
  void closeTransport() override;

  Options options_;
  std::shared_ptr<DatagramPort> port_;  // accepted associations only
  asio::ip::udp::endpoint remoteAddress_;
  asio::ip::address_v4 localAddress_;   // accepted associations only
  // What the socket reads into and what records are decrypted into, kept
  // from datagram to datagram (made at first use).
  Bytes socketBuffer_;  // outgoing connections only
  Bytes record_;
  asio::ip::udp::socket socket_;        // outgoing connections only
  asio::steady_timer timer_;
  bool handshaking_ = false;
  bool writeWaiting_ = false;
  bool started_ = false;

  std::deque<Bytes> early_;  // datagrams that arrived before start()
  std::deque<OutgoingDatagram> out_;
  std::deque<Bytes> datagrams_;
  std::mt19937_64 lossRandom_;
  // Outgoing only: the knock's nonce, the next resend's interval, and the
  // listener's cookie once it came.
  DatagramCookie::Nonce nonce_{};
  double knockInterval_ = DatagramCookie::kFirstKnockInterval;
  std::optional<DatagramCookie::Cookie> cookie_;
};

}  // namespace quandrel::net
