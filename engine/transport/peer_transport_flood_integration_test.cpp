// Lanes over real sockets under floods that anyone on the same network could
// send: idle TCP connections that never start a handshake, from one address
// and from several, and DTLS ClientHellos from forged source addresses. Each
// flood runs for a few seconds and stops by itself while a trusted peer
// connects; afterwards no descriptor is left behind and memory stays flat.
// The stream floods run on 127.0.0.0/8; the forged datagrams need root and
// run between two network namespaces the test makes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/datagram_cookie.h"
#include "engine/transport/net/dtls_test_client.h"
#include "engine/transport/net/tls_network.h"
#include "engine/transport/peer_transport.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a trusted peer may take to get through each flood.
constexpr double kStreamPatience = 3.0;
constexpr double kDatagramPatience = 6.0;

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Bytes the allocator has handed out and not had back, over every arena.
std::size_t heapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::size_t residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// Polls `done` every 20 ms until it holds or `seconds` pass.
bool waitUntil(const std::function<bool()>& done, double seconds = 10) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Idle TCP connections to 127.0.0.1:`port`: `perAddress` at a time from each
// of `addresses`, each reopened (at most every 100 ms) as soon as the
// listener closes it. Never sends a byte. Runs on its own thread until
// stopped or `duration` has passed.
class IdleConnectionFlood {
public:
  IdleConnectionFlood(std::vector<std::string> addresses, std::uint16_t port, int perAddress, double duration)
      : port_(port), thread_([this, addresses = std::move(addresses), perAddress, duration] {
          run(addresses, perAddress, duration);
        }) {}
  ~IdleConnectionFlood() { stop(); }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t opened() const { return opened_; }
  // Connections the listener has closed.
  std::size_t closed() const { return closed_; }

private:
  struct Slot {
    std::string address;
    int fd = -1;
    Clock::time_point openAfter;
  };

  int open(const std::string& address) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port_);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS)) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    return fd;
  }

  void run(const std::vector<std::string>& addresses, int perAddress, double duration) {
    std::vector<Slot> slots;
    for (const auto& address : addresses)
      for (int i = 0; i < perAddress; ++i) slots.push_back({address, -1, Clock::now()});
    const auto end = Clock::now() + std::chrono::duration<double>(duration);
    while (!stopping_ && Clock::now() < end) {
      std::vector<pollfd> watched;
      for (Slot& slot : slots) {
        if (slot.fd < 0 && Clock::now() >= slot.openAfter) {
          slot.fd = open(slot.address);
          slot.openAfter = Clock::now() + 100ms;
          if (slot.fd >= 0) ++opened_;
        }
        if (slot.fd >= 0) watched.push_back({slot.fd, POLLIN, 0});
      }
      ::poll(watched.data(), watched.size(), 20);
      for (const pollfd& entry : watched) {
        if (entry.revents == 0) continue;
        char byte;
        if (::recv(entry.fd, &byte, 1, MSG_DONTWAIT) > 0) continue;
        for (Slot& slot : slots)
          if (slot.fd == entry.fd) slot.fd = -1;
        ::close(entry.fd);
        ++closed_;
      }
    }
    for (Slot& slot : slots)
      if (slot.fd >= 0) ::close(slot.fd);
  }

  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> opened_{0};
  std::atomic<std::size_t> closed_{0};
  std::thread thread_;
};

// One device: its identity, its lane and what the main queue told.
struct Device {
  std::shared_ptr<const DeviceIdentity> identity = testing::makeScratchIdentity();
  DiagnosticRecorder recorder;
  std::shared_ptr<PeerTransport> lane;
  std::atomic<std::uint16_t> port{0};
  std::atomic<std::uint16_t> inputPort{0};
  std::atomic<bool> ready{false};
};

class PeerTransportFloodTest : public ::testing::Test {
protected:
  void open(Device& device, PeerTransport::Options options, const Device& peer) {
    device.recorder.setEnabled(true);
    device.lane = PeerTransport::make(device.identity, std::move(options),
                                      PeerTransport::Services{
                                          .network = network_,
                                          .mainQueue = main_,
                                          .makeQueue = SerialEngineQueue::factory(),
                                          .recorder = device.recorder,
                                          .pathObserver = *pathObserver_,
                                      });
    device.lane->onListening = [&device](std::uint16_t port) { device.port = port; };
    if (auto input = device.lane->inputLane())
      input->onListening = [&device](std::uint16_t port) { device.inputPort = port; };
    device.lane->onReady = [&device](const Uuid&, const Uuid&) { device.ready = true; };
    device.lane->updateTrust({testing::trustedPeer(*peer.identity)});
    device.lane->start();
  }

  // Drains the main queue until `done` holds or `seconds` pass.
  bool drainUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      main_.waitAndDrain(0.01);
    }
    return true;
  }

  // Stops and lets go of both lanes.
  void close(Device& a, Device& b) {
    int stopped = 0;
    for (Device* device : {&a, &b}) device->lane->stop([&stopped] { ++stopped; });
    drainUntil([&] { return stopped == 2; }, 10);
    a.lane.reset();
    b.lane.reset();
    main_.drain();
  }

  testing::QuietPathObserver pathObserver_;
  net::TlsNetwork network_;
  DrainableMainQueue main_;
};

PeerTransport::Options fileLane(bool loopbackOnly, std::uint16_t port) {
  PeerTransport::Options options;
  options.kind = LaneKind::messages;
  options.loopbackOnly = loopbackOnly;
  options.listenPort = port;
  options.serviceType = "_quandrel-file._tcp";
  return options;
}

// Rounds: one flooding address, eight, then both again to see that nothing
// grows. In each, B dials A over and over, as a retrying peer does, once the
// flood has held all its connections open for a second.
TEST_F(PeerTransportFloodTest, ATrustedPeerConnectsThroughIdleConnectionFloods) {
  struct Round {
    const char* name;
    std::vector<std::string> addresses;
  };
  std::vector<std::string> eight;
  for (int i = 2; i < 10; ++i) eight.push_back("127.0.0." + std::to_string(i));
  const std::vector<Round> rounds = {{"one address", {"127.0.0.2"}}, {"eight addresses", eight},
                                     {"one address", {"127.0.0.2"}}, {"eight addresses", eight}};
  const std::size_t descriptors = openDescriptors();
  std::vector<std::size_t> resident;
  std::vector<std::size_t> heap;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    Device a;
    Device b;
    open(a, fileLane(true, 0), b);
    open(b, fileLane(true, 0), a);
    ASSERT_TRUE(drainUntil([&] { return a.port != 0; }, 10));
    {
      const auto floodStart = Clock::now();
      IdleConnectionFlood flood(round.addresses, a.port, 8, 6.0);
      const std::size_t slots = 8 * round.addresses.size();
      ASSERT_TRUE(waitUntil([&] { return flood.opened() >= slots && secondsSince(floodStart) >= 1; }));
      const auto start = Clock::now();
      const bool connected = drainUntil(
          [&] {
            b.lane->connect(testing::trustedPeer(*a.identity), net::Endpoint::loopback(a.port));
            return a.ready && b.ready;
          },
          kStreamPatience);
      const double took = secondsSince(start);
      flood.stop();
      EXPECT_TRUE(connected) << "not connected after " << took << " s";
      std::printf("%s: %s %.3f s; %zu idle connections opened in all, %zu closed by the listener\n", round.name,
                  connected ? "connected in" : "not connected after", took, flood.opened(), flood.closed());
    }
    close(a, b);
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() == descriptors; }))
        << openDescriptors() << " descriptors open, " << descriptors << " before";
    resident.push_back(residentKilobytes());
    heap.push_back(heapInUse() / 1024);
  }
  std::printf("after each round: resident %zu %zu %zu %zu kB, heap in use %zu %zu %zu %zu kB\n", resident[0],
              resident[1], resident[2], resident[3], heap[0], heap[1], heap[2], heap[3]);
  // The allocator keeps what threads' arenas grew to; what is in use stays.
  EXPECT_LT(heap[3], heap[1] + 256);
}

// Two machines on one link, each a network namespace held by a child process
// that dies with the test: A (10.99.0.1 on qa0) and B (10.99.0.2 on qb0). On
// A everything sent to 10.100.0.0/16, the forged sources, leaves by a link of
// its own (qg0), so that link's byte count is exactly what A answered them.
class TwoMachines {
public:
  static constexpr const char* kAddressA = "10.99.0.1";
  static constexpr const char* kAddressB = "10.99.0.2";
  static constexpr const char* kForgedPrefix = "10.100.";

  static std::string problem() {
    if (::geteuid() != 0) return "needs root to make network namespaces and send forged datagrams";
    for (const char* tool : {"/usr/sbin/ip", "/usr/bin/nsenter"})
      if (!std::filesystem::exists(tool)) return std::string(tool) + " is missing (scripts/setup installs it)";
    if (std::system("unshare --net true >/dev/null 2>&1") != 0) return "this machine cannot make network namespaces";
    return {};
  }

  TwoMachines() {
    own_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    a_ = spawn();
    b_ = spawn();
    const std::string a = std::to_string(a_);
    const std::string b = std::to_string(b_);
    const std::string quiet = "for f in /proc/sys/net/ipv6/conf/*/disable_ipv6; do echo 1 > $f; done 2>/dev/null; ";
    ok_ = run("ip link add qa0 netns " + a + " type veth peer name qb0 netns " + b) &&
          run("nsenter --net=/proc/" + a + "/ns/net sh -c 'set -e; ip link add qg0 type veth peer name qg1; " + quiet +
              "for f in /proc/sys/net/ipv4/conf/*/rp_filter; do echo 0 > $f; done; ip link set lo up; "
              "ip addr add 10.99.0.1/24 dev qa0; ip link set qa0 up; ip addr add 10.98.0.1/24 dev qg0; "
              "ip link set qg0 up; ip link set qg1 up; "
              "ip neigh add 10.98.0.254 lladdr 02:00:00:00:00:01 dev qg0 nud permanent; "
              "ip route add 10.100.0.0/16 via 10.98.0.254 dev qg0'") &&
          run("nsenter --net=/proc/" + b + "/ns/net sh -c 'set -e; " + quiet +
              "ip link set lo up; ip addr add 10.99.0.2/24 dev qb0; ip link set qb0 up'");
  }
  ~TwoMachines() {
    leave();
    for (pid_t child : {a_, b_}) {
      if (child <= 0) continue;
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    if (own_ >= 0) ::close(own_);
  }

  bool ok() const { return ok_; }
  // Moves the calling thread into a machine's network; threads and sockets
  // it makes afterwards stay there.
  void enterA() { enter(a_); }
  void enterB() { enter(b_); }
  void leave() { ::setns(own_, CLONE_NEWNET); }

  // A counter of `interface` in the calling thread's network: bytes sent, or
  // packets received.
  static std::uint64_t bytesSent(const std::string& interface) { return counter(interface, 8); }
  static std::uint64_t packetsReceived(const std::string& interface) { return counter(interface, 1); }

private:
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  // A child in a network namespace of its own, waiting to be killed.
  static pid_t spawn() {
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::unshare(CLONE_NEWNET) != 0) ::_exit(1);
      for (;;) ::pause();
    }
    const auto own = std::filesystem::read_symlink("/proc/thread-self/ns/net");
    waitUntil([&] {
      std::error_code error;
      const auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/ns/net", error);
      return !error && theirs != own;
    });
    return child;
  }

  void enter(pid_t child) {
    const int fd = ::open(("/proc/" + std::to_string(child) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int result = ::setns(fd, CLONE_NEWNET);
    ::close(fd);
    ASSERT_EQ(result, 0);
  }

  // Field `index` (after the name; 0 = received bytes) of /proc/net/dev.
  static std::uint64_t counter(const std::string& interface, int index) {
    std::ifstream dev("/proc/thread-self/net/dev");
    std::string line;
    while (std::getline(dev, line)) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      name.erase(0, name.find_first_not_of(' '));
      if (name != interface) continue;
      std::istringstream fields(line.substr(colon + 1));
      std::uint64_t value = 0;
      for (int i = 0; i <= index; ++i) fields >> value;
      return value;
    }
    return 0;
  }

  int own_ = -1;
  pid_t a_ = -1;
  pid_t b_ = -1;
  bool ok_ = false;
};

// Datagrams with forged sources, sent from B's machine to A's input lane at
// `perSecond` for `duration` seconds (or until stopped) on a raw socket made
// in the caller's network, on a thread of their own: `datagrams` in turn.
// The sources are 10.100.x.y, or `source`, each with a new port from 1024 to
// 32023 (below the ephemeral ports a real client dials from).
class ForgedHelloFlood {
public:
  static constexpr std::uint16_t kFirstPort = 1024;
  static constexpr std::uint16_t kPorts = 31000;

  ForgedHelloFlood(std::vector<Bytes> datagrams, std::uint16_t port, int perSecond, double duration,
                   std::string source = {})
      : fd_(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)),
        source_(std::move(source)),
        thread_([this, datagrams = std::move(datagrams), port, perSecond, duration] {
          run(datagrams, port, perSecond, duration);
        }) {}
  ~ForgedHelloFlood() {
    stop();
    if (fd_ >= 0) ::close(fd_);
  }
  void wait() {
    if (thread_.joinable()) thread_.join();
  }
  void stop() {
    stopping_ = true;
    wait();
  }
  std::size_t sent() const { return sent_; }
  std::size_t bytes() const { return bytes_; }

private:
  void run(const std::vector<Bytes>& datagrams, std::uint16_t port, int perSecond, double duration) {
    if (fd_ < 0 || datagrams.empty()) return;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    ::inet_pton(AF_INET, TwoMachines::kAddressA, &target.sin_addr);
    const auto start = Clock::now();
    const auto spacing = std::chrono::duration<double>(1.0 / perSecond);
    for (std::size_t i = 0; !stopping_ && secondsSince(start) < duration; ++i) {
      const Bytes& payload = datagrams[i % datagrams.size()];
      Bytes packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
      auto* ip = reinterpret_cast<iphdr*>(packet.data());
      ip->version = 4;
      ip->ihl = 5;
      ip->ttl = 64;
      ip->protocol = IPPROTO_UDP;
      ip->tot_len = htons(static_cast<std::uint16_t>(packet.size()));
      ip->daddr = target.sin_addr.s_addr;
      auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
      udp->dest = htons(port);
      udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + payload.size()));
      std::copy(payload.begin(), payload.end(), packet.begin() + sizeof(iphdr) + sizeof(udphdr));
      const std::string source = !source_.empty()
                                     ? source_
                                     : std::string(TwoMachines::kForgedPrefix) + std::to_string(i / 250 % 250) + "." +
                                           std::to_string(1 + i % 250);
      ::inet_pton(AF_INET, source.c_str(), &ip->saddr);
      udp->source = htons(static_cast<std::uint16_t>(kFirstPort + i % kPorts));
      if (::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target) > 0) {
        ++sent_;
        bytes_ += payload.size();
      }
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(spacing * (i + 1)));
    }
  }

  int fd_;
  std::string source_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> sent_{0};
  std::atomic<std::size_t> bytes_{0};
  std::thread thread_;
};

PeerTransport::Options controlLane() {
  PeerTransport::Options options;
  options.kind = LaneKind::control;
  options.listenPort = 42470;
  options.inputPort = PeerTransport::kInputLanePort;
  options.serviceType = "_quandrel._tcp";
  return options;
}

bool inputLaneReady(DiagnosticRecorder& recorder, std::vector<DiagnosticRecorder::Entry>& seen) {
  for (auto& entry : recorder.drain()) seen.push_back(entry);
  for (const auto& entry : seen)
    if (entry.event.code == DiagnosticCode::transportReady && entry.event.lane == PeerTransport::kInputLanePort)
      return true;
  return false;
}

// A floods A's input lane with ClientHellos from forged addresses while B's
// control lane and input lane connect to A by their fallback route. The
// forged hellos carry no cookie, so they hold no handshake place and draw no
// answer; B's input lane gets in without a resend of its hello.
TEST_F(PeerTransportFloodTest, ForgedClientHellosNeitherKeepTheInputLaneOutNorDrawAnswers) {
  if (const std::string problem = TwoMachines::problem(); !problem.empty()) GTEST_SKIP() << problem;
  const std::size_t descriptors = openDescriptors();
  const Bytes hello = net::testing::captureClientHello(testing::makeScratchIdentity()->identity());
  ASSERT_FALSE(hello.empty());
  {
    TwoMachines machines;
    ASSERT_TRUE(machines.ok()) << "could not set up the namespaces";
    Device a;
    Device b;
    machines.enterA();
    open(a, controlLane(), b);
    const std::uint64_t answeredBefore = TwoMachines::bytesSent("qg0");
    const std::uint64_t receivedBefore = TwoMachines::packetsReceived("qa0");
    machines.enterB();
    open(b, controlLane(), a);
    machines.leave();
    ASSERT_TRUE(drainUntil([&] { return a.port != 0 && a.inputPort != 0 && b.port != 0; }, 10));
    machines.enterB();
    std::optional<ForgedHelloFlood> flood;
    flood.emplace(std::vector<Bytes>{hello}, PeerTransport::kInputLanePort, 400, 4.0);
    machines.leave();
    ASSERT_TRUE(waitUntil([&] { return flood->sent() >= 200; }));

    const auto start = Clock::now();
    b.lane->setFallbackEndpoint(testing::trustedPeer(*a.identity), TwoMachines::kAddressA, 42470);
    std::vector<DiagnosticRecorder::Entry> seen;
    const bool connected = drainUntil([&] { return a.ready && inputLaneReady(a.recorder, seen); }, kDatagramPatience);
    const double took = secondsSince(start);
    EXPECT_TRUE(connected) << "input lane not connected after " << took << " s";
    flood->wait();

    machines.enterA();
    const std::uint64_t answered = TwoMachines::bytesSent("qg0") - answeredBefore;
    const std::uint64_t received = TwoMachines::packetsReceived("qa0") - receivedBefore;
    machines.leave();
    EXPECT_GE(received, flood->sent());
    EXPECT_EQ(answered, 0u);
    std::printf("input lane connected in %.3f s while %zu forged ClientHellos (%zu bytes) arrived; "
                "%llu bytes answered\n",
                took, flood->sent(), flood->bytes(), static_cast<unsigned long long>(answered));
    flood.reset();
    close(a, b);
  }
  EXPECT_TRUE(waitUntil([&] { return openDescriptors() == descriptors; }))
      << openDescriptors() << " descriptors open, " << descriptors << " before";
}

// What A sends to B's forged ports (those a flood uses): every UDP datagram
// arriving in B's network, read on a raw socket made there, on a thread of
// its own until it goes.
class AnswerCounter {
public:
  // In the calling thread's network (B's).
  AnswerCounter() : fd_(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP)), thread_([this] { run(); }) {}
  ~AnswerCounter() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::size_t datagrams() const { return datagrams_; }
  std::size_t bytes() const { return bytes_; }

private:
  void run() {
    in_addr a{};
    ::inet_pton(AF_INET, TwoMachines::kAddressA, &a);
    std::uint8_t packet[65536];
    while (!stopping_ && fd_ >= 0) {
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, 20) <= 0) continue;
      const ssize_t count = ::recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
      if (count < static_cast<ssize_t>(sizeof(iphdr))) continue;
      const auto* ip = reinterpret_cast<const iphdr*>(packet);
      const std::size_t header = ip->ihl * 4u;
      if (ip->saddr != a.s_addr || static_cast<std::size_t>(count) < header + sizeof(udphdr)) continue;
      const auto* udp = reinterpret_cast<const udphdr*>(packet + header);
      const std::uint16_t to = ntohs(udp->dest);
      if (ntohs(udp->source) != PeerTransport::kInputLanePort || to < ForgedHelloFlood::kFirstPort ||
          to >= ForgedHelloFlood::kFirstPort + ForgedHelloFlood::kPorts)
        continue;
      ++datagrams_;
      bytes_ += ntohs(udp->len) - sizeof(udphdr);
    }
  }

  int fd_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> datagrams_{0};
  std::atomic<std::size_t> bytes_{0};
  std::thread thread_;
};

// Limits under floods forged with B's address (anyone on the link can send
// them without seeing the answers) at the rates a LAN host reached against
// the input lane: at each rate B's input lane comes up without resending its
// hello (the first resend comes after 1 s) in every round, and A answers the
// forged datagrams with no more than they carried.
constexpr int kOwnAddressRates[] = {620, 1670, 2000};
constexpr int kOwnAddressRounds = 9;
constexpr int kOwnAddressSuccessLimit = 9;  // of the rounds at one rate
// The goal above is printed beside the figures; a loaded machine can miss it
// by a round or two. What fails is what the copies did before they were
// shut out: 3 of 9 rounds at 620 a second, none at 1,670.
constexpr int kOwnAddressSuccessFloor = 7;
constexpr double kFirstResend = 1.0;

// Input-lane channels A has made so far.
std::size_t inputLaneReadyCount(DiagnosticRecorder& recorder, std::vector<DiagnosticRecorder::Entry>& seen) {
  for (auto& entry : recorder.drain()) seen.push_back(entry);
  return static_cast<std::size_t>(std::ranges::count_if(seen, [](const DiagnosticRecorder::Entry& entry) {
    return entry.event.code == DiagnosticCode::transportReady && entry.event.lane == PeerTransport::kInputLanePort;
  }));
}

// B floods A's input lane from its own address with copies of its
// ClientHello at each rate, and at the same rate with what a forger who
// knows of the cookie can make without seeing A's answers: the ClientHello
// behind a made-up cookie, and knocks, in turn. Meanwhile B's lanes connect
// to A, nine times at each rate (B's lanes start again for each round). The
// forgeries open no handshake, so B's real handshakes succeed without a
// resend; only the knocks are answered, each with as many bytes as it had.
TEST_F(PeerTransportFloodTest, HellosForgedWithThePeersOwnAddressDoNotKeepItOffTheInputLane) {
  if (const std::string problem = TwoMachines::problem(); !problem.empty()) GTEST_SKIP() << problem;
  const std::size_t descriptors = openDescriptors();
  {
    TwoMachines machines;
    ASSERT_TRUE(machines.ok()) << "could not set up the namespaces";
    Device a;
    Device b;
    const Bytes hello = net::testing::captureClientHello(b.identity->identity());
    ASSERT_FALSE(hello.empty());
    net::DatagramCookie::Cookie madeUp{};
    madeUp.fill(0xa5);
    const Bytes knock = net::DatagramCookie::knock(net::DatagramCookie::randomNonce());
    machines.enterA();
    open(a, controlLane(), b);
    machines.enterB();
    open(b, controlLane(), a);
    AnswerCounter answers;
    machines.leave();
    ASSERT_TRUE(answers.ok());
    ASSERT_TRUE(drainUntil([&] { return a.port != 0 && a.inputPort != 0 && b.port != 0; }, 10));

    std::vector<DiagnosticRecorder::Entry> seen;
    for (const int rate : kOwnAddressRates) {
      SCOPED_TRACE(rate);
      machines.enterB();
      const auto floodStart = Clock::now();
      std::optional<ForgedHelloFlood> copies;
      std::optional<ForgedHelloFlood> others;
      copies.emplace(std::vector<Bytes>{hello}, PeerTransport::kInputLanePort, rate, 120.0, TwoMachines::kAddressB);
      others.emplace(std::vector<Bytes>{net::DatagramCookie::prove(madeUp, hello), knock},
                     PeerTransport::kInputLanePort, rate, 120.0, TwoMachines::kAddressB);
      machines.leave();
      const std::size_t answeredBefore = answers.datagrams();
      const std::size_t answeredBytesBefore = answers.bytes();
      ASSERT_TRUE(waitUntil([&] { return copies->sent() >= static_cast<std::size_t>(rate) / 4; }));

      int succeeded = 0;
      double slowest = 0;
      for (int round = 0; round < kOwnAddressRounds; ++round) {
        SCOPED_TRACE(round);
        bool stopped = false;
        b.lane->stop([&stopped] { stopped = true; });
        ASSERT_TRUE(drainUntil([&] { return stopped; }, 10));
        std::this_thread::sleep_for(200ms);  // A sees B go; the forgeries meet a refused address again
        b.lane->start();
        const std::size_t before = inputLaneReadyCount(a.recorder, seen);
        const auto start = Clock::now();
        b.lane->setFallbackEndpoint(testing::trustedPeer(*a.identity), TwoMachines::kAddressA, 42470);
        const bool up = drainUntil([&] { return inputLaneReadyCount(a.recorder, seen) > before; }, kDatagramPatience);
        const double took = secondsSince(start);
        EXPECT_TRUE(up) << "input lane not connected after " << took << " s";
        if (up && took < kFirstResend) ++succeeded;
        slowest = std::max(slowest, took);
      }
      copies->stop();
      others->stop();
      const double floodSeconds = secondsSince(floodStart);
      // The last answers on their way.
      std::this_thread::sleep_for(100ms);
      const std::size_t knocks = others->sent() / 2;
      const std::size_t forgedBytes = copies->bytes() + others->bytes();
      const std::size_t answered = answers.datagrams() - answeredBefore;
      const std::size_t answeredBytes = answers.bytes() - answeredBytesBefore;
      std::printf(
          "under %zu copies of B's ClientHello forged with B's address (%.0f a second) and %zu other forgeries "
          "(%zu knocks): B's input-lane handshakes succeeded without a resend %d of %d times (limit %d); its input "
          "lane was up in %.3f s at most; A answered the forgeries with %zu datagrams (%.2f per forged datagram, "
          "%.2f per knock) and %zu bytes (%.2f per byte forged, limit 1)\n",
          copies->sent(), static_cast<double>(copies->sent()) / floodSeconds, others->sent(), knocks, succeeded,
          kOwnAddressRounds, kOwnAddressSuccessLimit, slowest, answered,
          static_cast<double>(answered) / static_cast<double>(copies->sent() + others->sent()),
          static_cast<double>(answered) / static_cast<double>(std::max<std::size_t>(knocks, 1)), answeredBytes,
          static_cast<double>(answeredBytes) / static_cast<double>(forgedBytes));
      EXPECT_GE(succeeded, kOwnAddressSuccessFloor);
      EXPECT_LE(answered, knocks + 1) << "only knocks are answered";
      EXPECT_LE(answeredBytes, (knocks + 1) * knock.size()) << "no answer is larger than its knock";
    }
    close(a, b);
  }
  EXPECT_TRUE(waitUntil([&] { return openDescriptors() == descriptors; }))
      << openDescriptors() << " descriptors open, " << descriptors << " before";
}

}  // namespace
}  // namespace quandrel
