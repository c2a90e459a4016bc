// bench-links: quandrel_transport boringssl::crypto
// A secure channel on loopback, as a lane uses it: the round trip of a small
// message (p50/p99) over TLS 1.3 and DTLS 1.2, and the throughput of 1 MiB
// sends over TLS 1.3 against one core's AES-128-GCM sealing and raw loopback
// TCP measured in the same run; raw loopback TCP's round trip beside them as
// the floor.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "bench/throughput_reference.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/net/tls_network.h"
#include "runtime/serial_queue.h"

namespace quandrel::net {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts bytes that arrived and lets the benchmark thread wait for a total.
// Only the arrival that reaches the awaited total wakes the waiter.
class Arrivals {
public:
  void add(std::size_t count) {
    bool reached = false;
    {
      std::lock_guard lock(mutex_);
      total_ += count;
      reached = total_ >= awaited_;
    }
    if (reached) changed_.notify_one();
  }
  bool waitFor(std::uint64_t total) {
    std::unique_lock lock(mutex_);
    awaited_ = total;
    const bool arrived = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return total_ >= total; });
    awaited_ = kNothingAwaited;
    return arrived;
  }

private:
  static constexpr std::uint64_t kNothingAwaited = std::numeric_limits<std::uint64_t>::max();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t total_ = 0;
  std::uint64_t awaited_ = kNothingAwaited;
};

void receiveLoop(const std::shared_ptr<Connection>& connection, std::function<void(Bytes)> onBytes) {
  connection->receive(16384, [weak = std::weak_ptr<Connection>(connection), onBytes](
                                 Bytes content, bool isComplete, std::optional<NetworkError> error) {
    if (!content.empty()) onBytes(std::move(content));
    if (isComplete || error) return;
    if (auto connection = weak.lock()) receiveLoop(connection, onBytes);
  });
}

// A listener and a connected client on two queues; the server echoes
// everything back when `echo`, otherwise only counts it.
class SecurePair {
public:
  SecurePair(Transport transport, bool echo) : server_(identities().server), client_(identities().client) {
    const VerifyCallback acceptServer = [certificate = server_.certificate()](const PresentedCertificates& presented) {
      return presented.leaf == certificate;
    };
    const VerifyCallback acceptClient = [certificate = client_.certificate()](const PresentedCertificates& presented) {
      return presented.leaf == certificate;
    };
    std::promise<std::uint16_t> port;
    serverQueue_.sync([&] {
      listener_ = *network_.listen(0, {&server_.identity(), transport, acceptClient}, true, serverQueue_);
      listener_->setStateHandler([&, this](const ConnectionState& state) {
        if (state.phase == ConnectionState::Phase::ready) port.set_value(*listener_->port());
      });
      listener_->setNewConnectionHandler([this, echo](std::shared_ptr<Connection> connection) {
        accepted_ = connection;
        connection->start();
        receiveLoop(connection, [this, echo](Bytes content) {
          serverArrivals_.add(content.size());
          if (echo) accepted_->send(std::move(content), nullptr);
        });
      });
      listener_->start();
    });
    const std::uint16_t bound = port.get_future().get();
    std::promise<void> ready;
    clientQueue_.sync([&] {
      connection_ = network_.connect(Endpoint::loopback(bound), {&client_.identity(), transport, acceptServer},
                                     clientQueue_);
      connection_->setStateHandler([&](const ConnectionState& state) {
        if (state.phase == ConnectionState::Phase::ready) ready.set_value();
      });
      connection_->start();
      receiveLoop(connection_, [this](Bytes content) { clientArrivals_.add(content.size()); });
    });
    ready.get_future().wait();
    clientQueue_.sync([&] { connection_->setStateHandler(nullptr); });
  }

  ~SecurePair() {
    clientQueue_.sync([&] { connection_.reset(); });
    serverQueue_.sync([&] {
      accepted_.reset();
      listener_.reset();
    });
  }

  // `sent` (optional) runs on the client's queue when the send completes.
  void send(Bytes data, std::function<void()> sent = nullptr) {
    clientQueue_.async([this, data = std::move(data), sent = std::move(sent)]() mutable {
      connection_->send(std::move(data), [sent = std::move(sent)](std::optional<NetworkError>) {
        if (sent) sent();
      });
    });
  }
  Arrivals& clientArrivals() { return clientArrivals_; }
  Arrivals& serverArrivals() { return serverArrivals_; }

private:
  // Made once per run in a temporary folder, removed at exit.
  struct Identities {
    Identities() : folder(makeFolder()), server(folder / "a"), client(folder / "b") {}
    ~Identities() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
    static fs::path makeFolder() {
      char pattern[] = "/tmp/quandrel-bench-XXXXXX";
      return ::mkdtemp(pattern);
    }
    fs::path folder;
    DeviceIdentity server;
    DeviceIdentity client;
  };
  static Identities& identities() {
    static Identities made;
    return made;
  }

  const DeviceIdentity& server_;
  const DeviceIdentity& client_;
  TlsNetwork network_;
  SerialQueue serverQueue_{"bench.server"};
  SerialQueue clientQueue_{"bench.client"};
  std::shared_ptr<Listener> listener_;
  std::shared_ptr<Connection> accepted_;
  std::shared_ptr<Connection> connection_;
  Arrivals clientArrivals_;
  Arrivals serverArrivals_;
};

void secureRoundTrip(benchmark::State& state, Transport transport) {
  SecurePair pair(transport, /*echo=*/true);
  const Bytes message(96, 0x42);  // about one small control message
  std::vector<double> samples;
  std::uint64_t expected = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    pair.send(message);
    expected += message.size();
    if (!pair.clientArrivals().waitFor(expected)) {
      state.SkipWithError("no echo");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e6);
  }
  bench::reportPercentiles(state, samples);
}

void BM_TlsRoundTripSmallMessage(benchmark::State& state) { secureRoundTrip(state, Transport::stream); }
BENCHMARK(BM_TlsRoundTripSmallMessage)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DtlsRoundTripSmallDatagram(benchmark::State& state) { secureRoundTrip(state, Transport::datagram); }
BENCHMARK(BM_DtlsRoundTripSmallDatagram)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 1 MiB sends, at most kSendWindow awaiting their completion, as a view lane
// keeps several frames in flight; the server counts what arrives.
void BM_TlsThroughput1MiBSends(benchmark::State& state) {
  bench::keepFreedMemoryInTheHeap();
  constexpr std::ptrdiff_t kSendWindow = 6;
  constexpr std::size_t kSendsPerIteration = 32;
  // A channel should move at least this share of what one core seals.
  constexpr double kAesGcmGoal = 0.5;
  bench::aesGcmSealBytesPerSecond();
  bench::rawTcpBytesPerSecond();
  SecurePair pair(Transport::stream, /*echo=*/false);
  const Bytes record(1 << 20, 0x17);
  std::counting_semaphore<kSendWindow> window(kSendWindow);
  std::uint64_t expected = 0;
  const auto start = Clock::now();
  const bench::ThreadCpu queues({"bench.", "stream-"});
  const double producerStart = bench::callingThreadCpuNanoseconds();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kSendsPerIteration; ++i) {
      window.acquire();
      pair.send(record, [&window] { window.release(); });
      expected += record.size();
    }
    if (!pair.serverArrivals().waitFor(expected)) {
      state.SkipWithError("stalled");
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto spent = queues.spentSince();
  const double producer = bench::callingThreadCpuNanoseconds() - producerStart;
  for (std::ptrdiff_t i = 0; i < kSendWindow; ++i) (void)window.try_acquire_for(std::chrono::seconds(10));
  bench::reportStreamThroughput(state, "tls", expected, seconds, spent, producer, kAesGcmGoal);
  bench::reportThreadBreakdown(state, expected, spent);
}
BENCHMARK(BM_TlsThroughput1MiBSends)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Raw loopback TCP with an echoing or draining thread: the floor.
class RawPair {
public:
  explicit RawPair(bool echo) {
    const bench::LoopbackTcp ends = bench::connectLoopbackTcp();
    client_ = ends.client;
    server_ = ends.server;
    peer_ = std::thread([this, echo] {
      std::vector<std::uint8_t> buffer(1 << 16);
      while (true) {
        const ssize_t count = ::read(server_, buffer.data(), buffer.size());
        if (count <= 0) return;
        if (echo && ::write(server_, buffer.data(), std::size_t(count)) != count) return;
      }
    });
  }
  ~RawPair() {
    ::shutdown(client_, SHUT_RDWR);
    peer_.join();
    ::close(client_);
    ::close(server_);
  }
  bool writeAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const ssize_t count = ::write(client_, data, size);
      if (count <= 0) return false;
      data += count;
      size -= std::size_t(count);
    }
    return true;
  }
  bool readExactly(std::size_t size) {
    std::vector<std::uint8_t> buffer(size);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t count = ::read(client_, buffer.data() + done, size - done);
      if (count <= 0) return false;
      done += std::size_t(count);
    }
    return true;
  }

private:
  int client_ = -1;
  int server_ = -1;
  std::thread peer_;
};

void BM_RawTcpRoundTripSmallMessage(benchmark::State& state) {
  RawPair pair(/*echo=*/true);
  const std::vector<std::uint8_t> message(96, 0x42);
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!pair.writeAll(message.data(), message.size()) || !pair.readExactly(message.size())) {
      state.SkipWithError("raw echo failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e6);
  }
  bench::reportPercentiles(state, samples);
}
BENCHMARK(BM_RawTcpRoundTripSmallMessage)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quandrel::net
