// The stream channel's reading on a real loopback socket: bytes already in
// flight when the other side ends, read back in small receives.

#include "engine/transport/net/stream_connection.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>

#include "engine/transport/device_identity.h"
#include "engine/transport/net/tls_network.h"
#include "runtime/serial_queue.h"

namespace quandrel::net {
namespace {

using namespace std::chrono_literals;

// What one receiving connection has seen, readable from the test thread.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  Bytes bytes;
  std::size_t largest = 0;
  bool complete = false;
  std::optional<NetworkError> error;

  bool waitForEnd() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return complete || error; });
  }
};

void receiveLoop(const std::shared_ptr<Connection>& connection, const std::shared_ptr<Received>& received,
                 std::size_t maximum) {
  connection->receive(maximum, [weak = std::weak_ptr<Connection>(connection), received, maximum](
                                   Bytes content, bool isComplete, std::optional<NetworkError> error) {
    {
      std::lock_guard lock(received->mutex);
      received->bytes.insert(received->bytes.end(), content.begin(), content.end());
      received->largest = std::max(received->largest, content.size());
      received->complete = isComplete;
      received->error = error;
    }
    received->changed.notify_all();
    if (isComplete || error) return;
    if (auto connection = weak.lock()) receiveLoop(connection, received, maximum);
  });
}

// What a receiver alternating plain receives of at most 1000 bytes with
// receiveInto calls of at most `intoMaximum` bytes has seen.
struct MixedReceived : Received {
  bool intoKeptItsBuffer = true;  // every receiveInto got its buffer back in front
  std::size_t largestInto = 0;
  bool endedInInto = false;
};

void mixedReceiveLoop(const std::shared_ptr<Connection>& connection, const std::shared_ptr<MixedReceived>& received,
                      std::size_t intoMaximum, bool into) {
  const Bytes marker{0xee, 0xdd, 0xcc};
  auto done = [weak = std::weak_ptr<Connection>(connection), received, intoMaximum, into, marker](
                  Bytes content, bool isComplete, std::optional<NetworkError> error) {
    {
      std::lock_guard lock(received->mutex);
      auto from = content.begin();
      if (into) {
        if (content.size() < marker.size() || !std::equal(marker.begin(), marker.end(), content.begin())) {
          received->intoKeptItsBuffer = false;
        }
        from += static_cast<std::ptrdiff_t>(std::min(marker.size(), content.size()));
        received->largestInto = std::max<std::size_t>(received->largestInto, std::size_t(content.end() - from));
        received->endedInInto = isComplete;
      } else {
        received->largest = std::max(received->largest, content.size());
      }
      received->bytes.insert(received->bytes.end(), from, content.end());
      received->complete = isComplete;
      received->error = error;
    }
    received->changed.notify_all();
    if (isComplete || error) return;
    if (auto connection = weak.lock()) mixedReceiveLoop(connection, received, intoMaximum, !into);
  };
  if (into) {
    connection->receiveInto(marker, intoMaximum, std::move(done));
  } else {
    connection->receive(1000, std::move(done));
  }
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 9));
  return data;
}

class StreamConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    char folder[] = "/tmp/quandrel-stream-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root_ = folder;
    serverIdentity_.emplace(root_ / "server");
    clientIdentity_.emplace(root_ / "client");
  }
  void TearDown() override {
    serverQueue_.sync([&] {
      accepted_.clear();
      listener_.reset();
    });
    clientQueue_.sync([&] { connection_.reset(); });
    std::filesystem::remove_all(root_);
  }

  VerifyCallback accept(const DeviceIdentity& identity) {
    return [certificate = identity.certificate()](const PresentedCertificates& presented) {
      return presented.leaf == certificate;
    };
  }

  std::uint16_t listen() {
    std::promise<std::uint16_t> port;
    serverQueue_.sync([&] {
      auto made = network_.listen(0, {&serverIdentity_->identity(), Transport::stream, accept(*clientIdentity_)}, true,
                                  serverQueue_);
      ASSERT_TRUE(made.has_value());
      listener_ = *made;
      listener_->setStateHandler([this, &port](const ConnectionState& state) {
        if (state.phase == ConnectionState::Phase::ready) port.set_value(*listener_->port());
      });
      // Accepted connections start at once but receive only when the test says.
      listener_->setNewConnectionHandler([this](std::shared_ptr<Connection> connection) {
        connection->start();
        {
          std::lock_guard lock(acceptedMutex_);
          accepted_.push_back(std::move(connection));
        }
        acceptedChanged_.notify_all();
      });
      listener_->start();
    });
    auto future = port.get_future();
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    const std::uint16_t bound = future.get();
    serverQueue_.sync([&] { listener_->setStateHandler(nullptr); });
    return bound;
  }

  // Connects connection_ to the listener and starts it; on the client queue.
  void connectClient(std::uint16_t port) {
    connection_ = network_.connect(Endpoint::loopback(port),
                                   {&clientIdentity_->identity(), Transport::stream, accept(*serverIdentity_)},
                                   clientQueue_);
    connection_->start();
  }

  std::shared_ptr<Connection> waitForAccepted(std::size_t index) {
    std::unique_lock lock(acceptedMutex_);
    if (!acceptedChanged_.wait_for(lock, 10s, [&] { return accepted_.size() > index; })) return nullptr;
    return accepted_[index];
  }

  std::filesystem::path root_;
  std::optional<DeviceIdentity> serverIdentity_;
  std::optional<DeviceIdentity> clientIdentity_;
  TlsNetwork network_;
  SerialQueue serverQueue_{"test.server"};
  SerialQueue clientQueue_{"test.client"};
  std::shared_ptr<Listener> listener_;
  std::mutex acceptedMutex_;
  std::condition_variable acceptedChanged_;
  std::vector<std::shared_ptr<Connection>> accepted_;
  std::shared_ptr<Connection> connection_;
};

// Everything written before the sender ends arrives in full and in order,
// then the stream completes: whether it ended with close_notify (cancel) or
// just closed its socket (dropped), although the receiver only starts reading
// after the end, in receives smaller than a record. (The kernel then holds
// more than one socket read, so the connection's reader thread reads it.)
TEST_F(StreamConnectionTest, BytesSentBeforeTheEndArriveInFullThenTheStreamCompletes) {
  const std::uint16_t port = listen();
  std::size_t index = 0;
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "dropped");
    const Bytes data = pattern(3 << 20, cancel ? 3 : 4);
    std::promise<int> sent;
    clientQueue_.sync([&] {
      connectClient(port);
      auto successes = std::make_shared<int>(0);
      connection_->send(Bytes(data.begin(), data.begin() + 100), [successes](auto error) { *successes += !error; });
      connection_->send(Bytes(data.begin() + 100, data.end()),
                        [successes, &sent](auto error) { sent.set_value(*successes + !error); });
    });
    auto written = sent.get_future();
    ASSERT_EQ(written.wait_for(60s), std::future_status::ready);
    ASSERT_EQ(written.get(), 2);
    clientQueue_.sync([&] {
      if (cancel) connection_->cancel();
      connection_.reset();
    });

    auto accepted = waitForAccepted(index++);
    ASSERT_TRUE(accepted);
    auto received = std::make_shared<Received>();
    serverQueue_.sync([&] { receiveLoop(accepted, received, 1000); });
    ASSERT_TRUE(received->waitForEnd());
    std::lock_guard lock(received->mutex);
    EXPECT_TRUE(received->complete);
    EXPECT_FALSE(received->error.has_value());
    EXPECT_EQ(received->bytes, data);
    EXPECT_LE(received->largest, 1000u);
  }
}

// receiveInto appends what arrives to the buffer it is given and hands that
// buffer back; alternating with plain receives the stream stays whole and in
// order, whether the bytes were decrypted ahead or straight into the buffer,
// and at the end the buffer comes back as it was, with the stream complete.
// Long receiveInto calls have the socket read by the connection's reader
// thread; the sender's long send is written by its writer thread; the end
// comes with close_notify (cancel) or without (dropped).
TEST_F(StreamConnectionTest, ReceiveIntoAppendsToTheGivenBufferAndKeepsTheStreamInOrder) {
  const std::uint16_t port = listen();
  struct Case {
    std::size_t intoMaximum;
    bool cancel;
  };
  std::size_t index = 0;
  for (const Case& c : {Case{70000, true}, Case{1 << 20, true}, Case{1 << 20, false}}) {
    SCOPED_TRACE(::testing::Message() << "receiveInto of " << c.intoMaximum << (c.cancel ? ", cancelled" : ", dropped"));
    const Bytes data = pattern((3 << 20) + 5, static_cast<std::uint8_t>(6 + index));
    std::promise<bool> sent;
    clientQueue_.sync([&] {
      connectClient(port);
      connection_->send(data, [&sent](auto error) { sent.set_value(!error); });
    });
    auto accepted = waitForAccepted(index++);
    ASSERT_TRUE(accepted);
    auto received = std::make_shared<MixedReceived>();
    // The receiver starts while the bytes are still being written.
    serverQueue_.sync([&] { mixedReceiveLoop(accepted, received, c.intoMaximum, true); });
    auto written = sent.get_future();
    ASSERT_EQ(written.wait_for(60s), std::future_status::ready);
    ASSERT_TRUE(written.get());
    clientQueue_.sync([&] {
      if (c.cancel) connection_->cancel();
      connection_.reset();
    });

    ASSERT_TRUE(received->waitForEnd());
    std::lock_guard lock(received->mutex);
    EXPECT_TRUE(received->complete);
    EXPECT_FALSE(received->error.has_value());
    EXPECT_EQ(received->bytes, data);
    EXPECT_TRUE(received->intoKeptItsBuffer);
    EXPECT_LE(received->largestInto, c.intoMaximum);
    EXPECT_GT(received->largestInto, 1000u);
    EXPECT_LE(received->largest, 1000u);
  }
}

// Once a long send has the connection's writer thread write its bytes, a
// later send completes as soon as everything before it and its own bytes are
// written, also when it has no bytes at all and nothing is written after it
// (nothing then reports progress that would complete it).
TEST_F(StreamConnectionTest, SendsAfterALongSendCompleteOnceWrittenEvenWhenEmpty) {
  const std::uint16_t port = listen();
  std::promise<bool> longSent;
  clientQueue_.sync([&] {
    connectClient(port);
    connection_->send(pattern(1 << 20, 9), [&longSent](auto error) { longSent.set_value(!error); });
  });
  auto written = longSent.get_future();
  ASSERT_EQ(written.wait_for(60s), std::future_status::ready);
  ASSERT_TRUE(written.get());
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{0}}) {
    SCOPED_TRACE(::testing::Message() << "a send of " << size << " bytes");
    std::promise<bool> sent;
    clientQueue_.sync([&] { connection_->send(pattern(size, 10), [&sent](auto error) { sent.set_value(!error); }); });
    auto completed = sent.get_future();
    ASSERT_EQ(completed.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(completed.get());
  }
}

// A receiveInto pending when the connection is cancelled gets its buffer
// back unchanged, with the error.
TEST_F(StreamConnectionTest, ACancelledReceiveIntoGivesItsBufferBack) {
  const std::uint16_t port = listen();
  std::promise<std::pair<Bytes, bool>> result;
  clientQueue_.sync([&] {
    connectClient(port);
    connection_->receiveInto(Bytes{1, 2, 3}, 4096, [&result](Bytes content, bool, std::optional<NetworkError> error) {
      result.set_value({std::move(content), error.has_value()});
    });
    connection_->cancel();
  });
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  const auto [content, failed] = future.get();
  EXPECT_EQ(content, (Bytes{1, 2, 3}));
  EXPECT_TRUE(failed);
}

// Short sends made in one turn of the queue wait for the end of the turn and
// go together; they still arrive whole and in order with the longer sends
// between them, every one completes once, and a cancel in the same turn
// sends them before its close_notify.
TEST_F(StreamConnectionTest, ShortSendsOfOneTurnArriveInOrderAndCompleteOnceEach) {
  const std::uint16_t port = listen();
  Bytes expected{7};
  auto completed = std::make_shared<std::vector<bool>>();
  std::promise<bool> established;
  clientQueue_.sync([&] {
    connectClient(port);
    connection_->send(Bytes{7}, [&established](auto error) { established.set_value(!error); });
  });
  auto first = established.get_future();
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(first.get());
  clientQueue_.sync([&] {
    std::size_t offset = 0;
    const Bytes data = pattern(3 << 20, 11);
    const auto sendNext = [&](std::size_t size) {
      expected.insert(expected.end(), data.begin() + offset, data.begin() + offset + size);
      connection_->send(Bytes(data.begin() + offset, data.begin() + offset + size),
                        [completed](auto error) { completed->push_back(!error); });
      offset += size;
    };
    for (int i = 0; i < 300; ++i) sendNext(100 + i % 7);
    sendNext(100000);  // a long send keeps its place behind the short ones
    for (int i = 0; i < 300; ++i) sendNext(i % 2 == 0 ? 16384 : 300);
    sendNext(5);
    // All of it fits the socket's buffer: the cancel's last write takes it.
    connection_->cancel();
  });
  auto accepted = waitForAccepted(0);
  ASSERT_TRUE(accepted);
  auto received = std::make_shared<Received>();
  serverQueue_.sync([&] { receiveLoop(accepted, received, 65536); });
  ASSERT_TRUE(received->waitForEnd());
  {
    std::lock_guard lock(received->mutex);
    EXPECT_TRUE(received->complete);
    EXPECT_FALSE(received->error.has_value());
    EXPECT_EQ(received->bytes, expected);
  }
  clientQueue_.sync([&] {
    ASSERT_EQ(completed->size(), 602u);
    EXPECT_EQ(std::ranges::count(*completed, true), 602);
  });
}

// Short sends still waiting for the end of the turn when the connection
// fails complete once, as failed.
TEST_F(StreamConnectionTest, ShortSendsWaitingWhenTheConnectionFailsCompleteOnceAsFailed) {
  auto results = std::make_shared<std::vector<bool>>();
  clientQueue_.sync([&] {
    // Nobody listens on the port of a listener that is gone.
    connection_ = network_.connect(Endpoint::loopback(1),
                                   {&clientIdentity_->identity(), Transport::stream, accept(*serverIdentity_)},
                                   clientQueue_);
    connection_->start();
    for (int i = 0; i < 3; ++i)
      connection_->send(pattern(10, 1), [results](auto error) { results->push_back(!error); });
    connection_->cancel();
  });
  clientQueue_.sync([] {});
  clientQueue_.sync([&] { EXPECT_EQ(*results, (std::vector<bool>{false, false, false})); });
}

}  // namespace
}  // namespace quandrel::net
