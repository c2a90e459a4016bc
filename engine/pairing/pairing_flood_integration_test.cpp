// Pairing over real loopback sockets while other addresses flood the
// pairing port with idle, garbage and half-sent connections.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_test_support.h"

namespace quandrel {
namespace {

using namespace std::chrono_literals;
using testing::Harness;
using testing::waitFor;

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Threads that each connect from their own loopback address, as fast as they
// can for a bounded time: every connection stays silent, sends garbage, or
// sends the start of a frame and nothing more. Silent and half-sent ones are
// held open, a few per thread, the oldest closed when more come.
class Flood {
public:
  static constexpr int kThreads = 4;
  static constexpr std::size_t kHeldPerThread = 8;

  Flood(std::uint16_t port, std::chrono::milliseconds length) : until_(std::chrono::steady_clock::now() + length) {
    for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this, port, i] { run(port, i); });
  }
  ~Flood() { join(); }

  void join() {
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
  }
  std::uint64_t connections() const { return connections_.load(); }
  bool sourcesUsable() const { return !unbindable_.load(); }

private:
  static void drop(int fd) {
    // A reset rather than a close: no TIME_WAIT piles up on the flooding side.
    linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
  }

  void run(std::uint16_t port, int index) {
    std::mt19937 random(static_cast<unsigned>(index));
    std::deque<int> held;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2 + static_cast<std::uint32_t>(index));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::uint64_t n = 0; std::chrono::steady_clock::now() < until_; ++n) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        unbindable_ = true;
        ::close(fd);
        break;
      }
      if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        drop(fd);
        continue;
      }
      ++connections_;
      std::uint8_t bytes[64];
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
      switch (n % 3) {
        case 0:  // silent
          break;
        case 1:  // garbage, then gone
          (void)::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL);
          drop(fd);
          continue;
        case 2: {  // a frame of the largest length, barely begun
          const std::uint8_t start[] = {0, 0, 0x40, 0, '{', '"'};
          (void)::send(fd, start, sizeof start, MSG_NOSIGNAL);
          break;
        }
      }
      held.push_back(fd);
      if (held.size() > kHeldPerThread) {
        drop(held.front());
        held.pop_front();
      }
    }
    for (int fd : held) drop(fd);
  }

  const std::chrono::steady_clock::time_point until_;
  std::vector<std::thread> threads_;
  std::atomic<std::uint64_t> connections_{0};
  std::atomic<bool> unbindable_{false};
};

TEST(PairingUnderFlood, TwoDevicesPairWhileOthersFloodThePairingPort) {
  DrainableMainQueue main;
  Harness responder(main, {.loopback = true, .name = "Responder", .port = 0, .identity = 0});
  Harness initiator(main, {.loopback = true, .name = "Initiator", .port = 0, .identity = 1});
  const std::uint16_t port = responder.start();
  ASSERT_NE(port, 0);
  ASSERT_NE(initiator.start(), 0);
  const std::string pin = responder.beginWindow();
  ASSERT_FALSE(pin.empty());
  const std::size_t descriptorsBefore = openDescriptors();

  Flood flood(port, 3s);
  ASSERT_TRUE(waitFor(main, [&] { return flood.connections() >= 500 || !flood.sourcesUsable(); }));
  if (!flood.sourcesUsable()) GTEST_SKIP() << "127.0.0.2 to 127.0.0.5 are not usable here";

  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t floodedBefore = flood.connections();
  initiator.coordinator->pair(net::Endpoint::loopback(port), responder.id(), pin);
  const bool paired = waitFor(
      main,
      [&] {
        return responder.has("completed:" + initiator.id().toString()) &&
               initiator.has("completed:" + responder.id().toString());
      },
      10);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const std::uint64_t floodedMeanwhile = flood.connections() - floodedBefore;
  std::cout << "[ measure  ] paired in " << took.count() << " ms (limit 10000 ms) while " << floodedMeanwhile
            << " flood connections arrived\n";
  ASSERT_TRUE(paired) << "responder: " << ::testing::PrintToString(responder.events)
                      << "\ninitiator: " << ::testing::PrintToString(initiator.events);
  EXPECT_EQ(responder.attempts(), 1) << "the flood guessed nothing";

  flood.join();
  std::cout << "[ measure  ] " << flood.connections() << " flood connections in all\n";
  EXPECT_TRUE(waitFor(main, [&] { return openDescriptors() <= descriptorsBefore; }))
      << openDescriptors() << " descriptors open, " << descriptorsBefore << " before the flood";
}

}  // namespace
}  // namespace quandrel
