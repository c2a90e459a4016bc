#include "engine/transport/net/plain_stream_connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/transport/net/tls_network.h"
#include "runtime/serial_queue.h"

namespace quandrel::net {
namespace {

using Phase = ConnectionState::Phase;
using namespace std::chrono_literals;

const SecurityParameters kPlain{.transport = Transport::plainStream};

// What one connection's handlers saw, written on its queue and awaited on
// the test thread.
struct Seen {
  std::vector<Phase> phases;
  std::vector<Bytes> received;
  int ends = 0;  // receives that reported the end of the stream
  int receiveErrors = 0;
  int sent = 0;
  int sendErrors = 0;
};

class PlainStreamTest : public ::testing::Test {
protected:
  ~PlainStreamTest() override {
    queue_.sync([&] {
      connection_.reset();
      listener_.reset();
    });
  }

  // Runs `fn` on the queue with the record, then tells waiters.
  void record(const std::function<void(Seen&)>& fn) {
    {
      std::lock_guard lock(mutex_);
      fn(seen_);
    }
    changed_.notify_all();
  }
  bool waitFor(const std::function<bool(const Seen&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return done(seen_); });
  }
  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // Takes over `connection`: records its states and starts it.
  void adopt(std::shared_ptr<Connection> connection) {
    connection_ = std::move(connection);
    connection_->setStateHandler([this](const ConnectionState& state) {
      record([&](Seen& s) { s.phases.push_back(state.phase); });
    });
    connection_->start();
  }
  void receive(std::size_t maximum) {
    queue_.sync([&] {
      connection_->receive(maximum, [this](Bytes content, bool isComplete, std::optional<NetworkError> error) {
        record([&](Seen& s) {
          if (!content.empty()) s.received.push_back(std::move(content));
          s.ends += isComplete;
          s.receiveErrors += error.has_value();
        });
      });
    });
  }
  void send(Bytes data) {
    queue_.sync([&] {
      connection_->send(std::move(data), [this](std::optional<NetworkError> error) {
        record([&](Seen& s) { (error ? s.sendErrors : s.sent) += 1; });
      });
    });
  }

  SerialQueue queue_{"test.plain"};
  TlsNetwork network_;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<Listener> listener_;
  asio::io_context io_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Seen seen_;
};

TEST_F(PlainStreamTest, AnOutgoingConnectionNeedsNoIdentityAndReadsNoMoreThanAsked) {
  asio::ip::tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
  const std::uint16_t port = acceptor.local_endpoint().port();
  queue_.sync([&] { adopt(network_.connect(Endpoint::loopback(port), kPlain, queue_)); });
  send(Bytes{1, 2, 3});  // made before ready: waits for the connection
  asio::ip::tcp::socket peer(io_);
  acceptor.accept(peer);
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.sent == 1; }));
  Bytes arrived(3);
  asio::read(peer, asio::buffer(arrived));
  EXPECT_EQ(arrived, (Bytes{1, 2, 3}));
  queue_.sync([&] {
    EXPECT_EQ(connection_->transport(), Transport::plainStream);
    EXPECT_EQ(connection_->remoteEndpoint(), Endpoint::loopback(port));
    EXPECT_EQ(connection_->negotiatedProtocolVersion(), std::nullopt);
    EXPECT_EQ(connection_->peerCertificate(), std::nullopt);
  });

  asio::write(peer, asio::buffer(Bytes{10, 11, 12, 13, 14, 15}));
  receive(4);
  receive(4);
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.received.size() == 2; }));
  Bytes joined;
  for (const Bytes& piece : seen().received) {
    EXPECT_LE(piece.size(), 4u);
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  // The stream may be cut anywhere; a third receive takes what is left.
  if (joined.size() < 6) {
    receive(4);
    ASSERT_TRUE(waitFor([](const Seen& s) { return s.received.size() == 3; }));
    joined.insert(joined.end(), seen().received.back().begin(), seen().received.back().end());
  }
  EXPECT_EQ(joined, (Bytes{10, 11, 12, 13, 14, 15}));

  // The other side closes: every receive from then on sees the end.
  peer.close();
  receive(4);
  receive(4);
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.ends == 2; }));
  EXPECT_EQ(seen().phases, (std::vector<Phase>{Phase::preparing, Phase::ready}));
  EXPECT_EQ(seen().receiveErrors, 0);
}

TEST_F(PlainStreamTest, AnAcceptedConnectionKnowsItsSourceAndTheListenerReusesItsPort) {
  std::uint16_t port = 0;
  auto listen = [&](std::uint16_t at) {
    queue_.sync([&] {
      auto made = network_.listen(at, kPlain, true, queue_);
      ASSERT_TRUE(made.has_value()) << "no identity needed";
      listener_ = *made;
      listener_->setStateHandler([this](const ConnectionState& state) {
        if (state.phase == Phase::ready || state.phase == Phase::failed)
          record([&](Seen& s) { s.phases.push_back(state.phase); });
      });
      listener_->setNewConnectionHandler([this](std::shared_ptr<Connection> connection) { adopt(connection); });
      listener_->start();
    });
  };
  listen(0);
  ASSERT_TRUE(waitFor([](const Seen& s) { return !s.phases.empty(); }));
  ASSERT_EQ(seen().phases.back(), Phase::ready);
  queue_.sync([&] { port = listener_->port().value_or(0); });

  asio::ip::tcp::socket peer(io_);
  peer.open(asio::ip::tcp::v4());
  std::error_code bound;
  peer.bind({asio::ip::make_address_v4("127.0.0.2"), 0}, bound);
  if (bound) GTEST_SKIP() << "127.0.0.2 is not usable here";
  peer.connect({asio::ip::address_v4::loopback(), port});
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.phases.size() == 3; }));
  EXPECT_EQ(seen().phases, (std::vector<Phase>{Phase::ready, Phase::preparing, Phase::ready}));
  queue_.sync([&] { EXPECT_EQ(connection_->remoteEndpoint().host(), "127.0.0.2"); });

  // This side closes first, so its end of the connection lingers in
  // TIME_WAIT; a new listener still gets the same port at once.
  queue_.sync([&] {
    connection_->cancel();
    listener_->cancel();
    listener_.reset();
  });
  std::array<std::uint8_t, 1> sink{};
  std::error_code closed;
  peer.read_some(asio::buffer(sink), closed);
  EXPECT_EQ(closed, asio::error::eof);
  peer.close();
  listen(port);
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.phases.size() == 5 || s.phases.back() == Phase::failed; }));
  EXPECT_EQ(seen().phases.back(), Phase::ready);
}

TEST_F(PlainStreamTest, AResetEndsTheConnectionAndEveryPendingOperationOnce) {
  asio::ip::tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
  queue_.sync([&] { adopt(network_.connect(Endpoint::loopback(acceptor.local_endpoint().port()), kPlain, queue_)); });
  asio::ip::tcp::socket peer(io_);
  acceptor.accept(peer);
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.phases.size() == 2; }));
  receive(100);
  send(Bytes(10, 7));
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.sent == 1; }));
  // Closing at once, without lingering, resets the connection.
  peer.set_option(asio::socket_base::linger(true, 0));
  peer.close();
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.receiveErrors == 1; }));
  send(Bytes(10, 8));
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.sendErrors == 1; }));
  queue_.sync([&] { connection_->cancel(); });
  ASSERT_TRUE(waitFor([](const Seen& s) { return s.phases.size() == 4; }));
  const Seen after = seen();
  EXPECT_EQ(after.phases, (std::vector<Phase>{Phase::preparing, Phase::ready, Phase::failed, Phase::cancelled}));
  EXPECT_EQ(after.receiveErrors + after.ends, 1);
}

}  // namespace
}  // namespace quandrel::net
