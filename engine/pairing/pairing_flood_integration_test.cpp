// Pairing over real loopback sockets while other addresses flood the
// pairing port with idle, garbage and half-sent connections.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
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

// Two devices on real loopback sockets, the responder's window open.
class PairingUnderFlood : public ::testing::Test {
protected:
  // One person's try to pair: the person presses Pair, and presses it again
  // a quarter of a second after each attempt that failed, until both sides
  // have completed or `limit` seconds have passed since the first press.
  struct PairingTry {
    bool paired = false;
    double seconds = 0;
    int presses = 0;
  };

  void SetUp() override {
    port = responder.start();
    ASSERT_NE(port, 0);
    ASSERT_NE(initiator.start(), 0);
    pin = responder.beginWindow();
    ASSERT_FALSE(pin.empty());
  }

  PairingTry tryToPair(double limit) {
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    const auto left = [&] { return std::max(0.0, limit - elapsed()); };
    // Both sides have completed one more pairing.
    const std::string initiatorDone = "completed:" + responder.id().toString();
    const std::string responderDone = "completed:" + initiator.id().toString();
    const int before = initiator.count(initiatorDone);
    const auto both = [&] {
      return initiator.count(initiatorDone) > before && responder.count(responderDone) > before;
    };
    PairingTry outcome;
    while (!outcome.paired && elapsed() < limit) {
      // Each attempt reports "pairing" and then how it ended.
      const std::size_t reported = initiator.statuses().size() + 2;
      ++outcome.presses;
      initiator.coordinator->pair(net::Endpoint::loopback(port), responder.id(), pin);
      waitFor(
          main, [&] { return initiator.statuses().size() >= reported; }, left());
      const auto statuses = initiator.statuses();
      outcome.paired = statuses.size() >= reported &&
                       statuses[reported - 1] == testing::statusEvent(PairingStatus::paired) &&
                       waitFor(main, both, left());
      if (!outcome.paired)
        waitFor(
            main, [] { return false; }, std::min(0.25, left()));
    }
    outcome.seconds = elapsed();
    return outcome;
  }

  // `count` tries of `limit` seconds each, the n-th starting n * `spacing`
  // seconds after `from` (or when the one before ended); each one that
  // paired opens a new window. `paired` hears each such try.
  std::vector<PairingTry> tries(int count, double spacing, double limit, std::chrono::steady_clock::time_point from,
                                const std::function<void(int)>& paired = nullptr) {
    std::vector<PairingTry> outcomes;
    for (int attempt = 0; attempt < count; ++attempt) {
      const auto started = from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(attempt * spacing));
      while (std::chrono::steady_clock::now() < started) main.waitAndDrain(0.01);
      outcomes.push_back(tryToPair(limit));
      if (!outcomes.back().paired) continue;
      if (paired) paired(attempt);
      pin = responder.beginWindow();
    }
    return outcomes;
  }

  DrainableMainQueue main;
  Harness responder{main, {.loopback = true, .name = "Responder", .port = 0, .identity = 0}};
  Harness initiator{main, {.loopback = true, .name = "Initiator", .port = 0, .identity = 1}};
  std::uint16_t port = 0;
  std::string pin;
};

TEST_F(PairingUnderFlood, TwoDevicesPairWhileOthersFloodThePairingPort) {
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

// A host that holds the pairing session without ever guessing: from
// 127.0.0.2 it connects, says a valid hello, stays silent until the
// responder closes the connection, and connects again 1 ms later, until it
// is stopped.
class SessionSquat {
public:
  SessionSquat(std::uint16_t port, Bytes hello)
      : thread_([this, port, hello = std::move(hello)] { run(port, hello); }) {}
  ~SessionSquat() { stop(); }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Connections the responder answered (each then holds the session until
  // the responder closes it), those that were closed after holding it, and
  // those closed without an answer.
  std::uint64_t answered() const { return answered_.load(); }
  std::uint64_t held() const { return held_.load(); }
  std::uint64_t refused() const { return refused_.load(); }
  bool sourceUsable() const { return !unbindable_.load(); }

private:
  void run(std::uint16_t port, const Bytes& hello) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (!stopping_) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      const timeval tick{0, 100'000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        unbindable_ = true;
        ::close(fd);
        break;
      }
      if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
          ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size())) {
        bool answered = false;
        std::uint8_t buffer[4096];
        while (!stopping_) {
          const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
          if (got > 0) {
            if (!answered) ++answered_;
            answered = true;
          } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            break;
          }
        }
        ++(answered ? held_ : refused_);
      }
      ::close(fd);
      std::this_thread::sleep_for(1ms);
    }
  }

  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> answered_{0};
  std::atomic<std::uint64_t> held_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<bool> unbindable_{false};
  std::thread thread_;
};

// Limits while such a host squats: a pairing with the right PIN from another
// address completes within 10 s in at least 4 tries of 5 (tryToPair). The
// tries start 4.3 s apart from the moment the squatter first holds the
// session, so they meet it at different points of its cycle.
constexpr double kSquatTryLimit = 10;
constexpr double kSquatTrySpacing = 4.3;
constexpr int kSquatTries = 5;
constexpr int kSquatTriesLimit = 4;

TEST_F(PairingUnderFlood, APairingCompletesWhileAnotherHostHoldsTheSessionWithoutGuessing) {
  SessionSquat squat(port, testing::ScriptedPeer(2).hello("Squatter").frame());
  ASSERT_TRUE(waitFor(
      main, [&] { return squat.answered() > 0 || !squat.sourceUsable(); }, 10));
  if (!squat.sourceUsable()) GTEST_SKIP() << "127.0.0.2 is not usable here";
  const auto squatStarted = std::chrono::steady_clock::now();

  const auto outcomes = tries(kSquatTries, kSquatTrySpacing, kSquatTryLimit, squatStarted);
  int completed = 0;
  double slowest = 0;
  for (const PairingTry& outcome : outcomes) {
    completed += outcome.paired ? 1 : 0;
    if (outcome.paired) slowest = std::max(slowest, outcome.seconds);
  }
  squat.stop();
  std::cout << "[ measure  ] while one host held the session without guessing (" << squat.held() << " sessions held, "
            << squat.refused() << " connections refused), " << completed << " of " << kSquatTries
            << " pairings completed within " << kSquatTryLimit << " s (limit " << kSquatTriesLimit << " of "
            << kSquatTries << "), the slowest in " << slowest << " s; Pair pressed";
  for (const PairingTry& outcome : outcomes) std::cout << " " << outcome.presses;
  std::cout << " times\n";
  EXPECT_GE(completed, kSquatTriesLimit);
  EXPECT_EQ(responder.attempts(), 0) << "the squatter guessed nothing; the last window is fresh";
}

// A host with many addresses that holds pairing without ever guessing:
// `perAddress` connections at a time from each of `addresses` (127.0.2.1
// on), each saying a valid hello at once and then staying silent until the
// responder closes it, and reopened 1 ms later. One thread, non-blocking
// sockets; runs until stopped.
class ManyAddressSquat {
public:
  ManyAddressSquat(std::uint16_t port, Bytes hello, int addresses, int perAddress)
      : thread_([this, port, hello = std::move(hello), addresses, perAddress] {
          run(port, hello, addresses, perAddress);
        }) {}
  ~ManyAddressSquat() { stop(); }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Connections the responder answered with its hello, and those it closed
  // (answered or not).
  std::uint64_t answered() const { return answered_.load(); }
  std::uint64_t closed() const { return closed_.load(); }
  bool sourcesUsable() const { return !unbindable_.load(); }

private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    sockaddr_in source{};
    int fd = -1;
    bool connected = false;
    bool answered = false;
    Clock::time_point openAfter;
  };

  void open(Slot& slot, const sockaddr_in& target) {
    slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    slot.connected = slot.answered = false;
    if (slot.fd < 0) return;
    if (::bind(slot.fd, reinterpret_cast<const sockaddr*>(&slot.source), sizeof slot.source) != 0) {
      unbindable_ = true;
      ::close(slot.fd);
      slot.fd = -1;
      return;
    }
    if (::connect(slot.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS)
      close(slot);
  }
  void close(Slot& slot) {
    if (slot.fd < 0) return;
    linger now{1, 0};
    ::setsockopt(slot.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(slot.fd);
    slot.fd = -1;
    slot.openAfter = Clock::now() + 1ms;
  }
  // The socket became writable (connected: say hello) or readable.
  void service(Slot& slot, short events, const Bytes& hello) {
    if (!slot.connected && (events & POLLOUT)) {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0 ||
          ::send(slot.fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
        close(slot);
        return;
      }
      slot.connected = true;
    }
    if (slot.connected && (events & (POLLIN | POLLHUP | POLLERR))) {
      std::uint8_t buffer[4096];
      const ssize_t got = ::recv(slot.fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        if (!slot.answered) ++answered_;
        slot.answered = true;
      } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ++closed_;
        close(slot);
      }
    }
  }

  void run(std::uint16_t port, const Bytes& hello, int addresses, int perAddress) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<Slot> slots;
    for (int address = 0; address < addresses; ++address) {
      for (int i = 0; i < perAddress; ++i) {
        Slot slot;
        slot.source.sin_family = AF_INET;
        slot.source.sin_addr.s_addr = htonl((127u << 24) | (2u << 8) | static_cast<std::uint32_t>(1 + address));
        slots.push_back(slot);
      }
    }
    while (!stopping_ && !unbindable_) {
      std::vector<pollfd> watched;
      std::vector<Slot*> owners;
      for (Slot& slot : slots) {
        if (slot.fd < 0 && Clock::now() >= slot.openAfter) open(slot, target);
        if (slot.fd < 0) continue;
        watched.push_back({slot.fd, static_cast<short>(slot.connected ? POLLIN : POLLOUT), 0});
        owners.push_back(&slot);
      }
      ::poll(watched.data(), watched.size(), 2);
      for (std::size_t i = 0; i < watched.size(); ++i)
        if (watched[i].revents != 0) service(*owners[i], watched[i].revents, hello);
    }
    for (Slot& slot : slots) close(slot);
  }

  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> answered_{0};
  std::atomic<std::uint64_t> closed_{0};
  std::atomic<bool> unbindable_{false};
  std::thread thread_;
};

// Limits while forty addresses squat, two connections each: every try of a
// pairing with the right PIN completes within 5 s of its first press
// (tryToPair), and the squatters cost the window no attempt. The tries start
// at least 1.3 s apart, so they meet the squatters at different points of
// their cycle.
constexpr int kSquatAddresses = 40;
constexpr int kSquatConnectionsPerAddress = 2;
constexpr double kManySquatTryLimit = 5;
constexpr double kManySquatTrySpacing = 1.3;
constexpr int kManySquatTries = 4;

TEST_F(PairingUnderFlood, APairingCompletesWithinFiveSecondsWhileFortyAddressesSayHelloAndNeverGuess) {
  ManyAddressSquat squat(port, testing::ScriptedPeer(2).hello("Squatter").frame(), kSquatAddresses,
                         kSquatConnectionsPerAddress);
  ASSERT_TRUE(waitFor(
      main, [&] { return squat.answered() > 0 || !squat.sourcesUsable(); }, 10));
  if (!squat.sourcesUsable()) GTEST_SKIP() << "127.0.2.1 to 127.0.2.40 are not usable here";
  // Past the squatters' first guess time-out, into their cycle.
  waitFor(
      main, [] { return false; }, PairingHandshake::kGuessTimeout + 0.5);
  const auto squatStarted = std::chrono::steady_clock::now();

  const auto outcomes = tries(
      kManySquatTries, kManySquatTrySpacing, kManySquatTryLimit, squatStarted, [&](int attempt) {
        EXPECT_EQ(responder.attempts(), 1) << "try " << attempt << ": only the person's guess counted";
      });
  squat.stop();
  std::cout << "[ measure  ] while " << kSquatAddresses << " addresses said hello and never guessed ("
            << squat.answered() << " answered, " << squat.closed() << " closed), pairings took";
  for (const PairingTry& outcome : outcomes)
    std::cout << " " << (outcome.paired ? std::to_string(outcome.seconds) + " s" : std::string("never"));
  std::cout << " (limit " << kManySquatTryLimit << " s each); Pair pressed";
  for (const PairingTry& outcome : outcomes) std::cout << " " << outcome.presses;
  std::cout << " times\n";
  for (std::size_t i = 0; i < outcomes.size(); ++i) EXPECT_TRUE(outcomes[i].paired) << "try " << i;
}

}  // namespace
}  // namespace quandrel
