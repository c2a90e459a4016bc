// bench-links: quandrel_transport
// A secure channel on loopback, as a lane uses it: the round trip of a small
// message (p50/p99) and the throughput of 1 MiB records, over TLS 1.3 and,
// for the round trip, DTLS 1.2; raw loopback TCP beside them as the floor.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/transport/device_identity.h"
#include "engine/transport/net/tls_network.h"
#include "runtime/serial_queue.h"

namespace quandrel::net {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts bytes that arrived and lets the benchmark thread wait for a total.
class Arrivals {
public:
  void add(std::size_t count) {
    {
      std::lock_guard lock(mutex_);
      total_ += count;
    }
    changed_.notify_one();
  }
  bool waitFor(std::uint64_t total) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return total_ >= total; });
  }
  std::uint64_t total() {
    std::lock_guard lock(mutex_);
    return total_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t total_ = 0;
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

  void send(Bytes data) {
    clientQueue_.async([this, data = std::move(data)]() mutable { connection_->send(std::move(data), nullptr); });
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

void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds) {
  if (microseconds.empty()) return;
  std::sort(microseconds.begin(), microseconds.end());
  const auto at = [&](double q) { return microseconds[std::min(microseconds.size() - 1, std::size_t(q * microseconds.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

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
  reportPercentiles(state, samples);
}

void BM_TlsRoundTripSmallMessage(benchmark::State& state) { secureRoundTrip(state, Transport::stream); }
BENCHMARK(BM_TlsRoundTripSmallMessage)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DtlsRoundTripSmallDatagram(benchmark::State& state) { secureRoundTrip(state, Transport::datagram); }
BENCHMARK(BM_DtlsRoundTripSmallDatagram)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TlsThroughput1MiBRecords(benchmark::State& state) {
  SecurePair pair(Transport::stream, /*echo=*/false);
  const Bytes record(1 << 20, 0x17);
  std::uint64_t expected = 0;
  for (auto _ : state) {
    pair.send(record);
    expected += record.size();
    if (!pair.serverArrivals().waitFor(expected)) {
      state.SkipWithError("stalled");
      break;
    }
  }
  state.SetBytesProcessed(std::int64_t(expected));
}
BENCHMARK(BM_TlsThroughput1MiBRecords)->UseRealTime()->Unit(benchmark::kMillisecond);

// Raw loopback TCP with an echoing or draining thread: the floor.
class RawPair {
public:
  explicit RawPair(bool echo) {
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listening, 1);
    socklen_t length = sizeof address;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    server_ = ::accept(listening, nullptr, nullptr);
    ::close(listening);
    const int on = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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
  reportPercentiles(state, samples);
}
BENCHMARK(BM_RawTcpRoundTripSmallMessage)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RawTcpThroughput1MiBRecords(benchmark::State& state) {
  RawPair pair(/*echo=*/false);
  const std::vector<std::uint8_t> record(1 << 20, 0x17);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    if (!pair.writeAll(record.data(), record.size())) {
      state.SkipWithError("raw write failed");
      break;
    }
    bytes += std::int64_t(record.size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RawTcpThroughput1MiBRecords)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quandrel::net
