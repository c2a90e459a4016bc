#pragma once

// Two machines on one link, each with a real Avahi daemon, for tests.
//
// Each daemon lives in a network, mount and host-name namespace of its own
// (made with unshare, so root is needed): a veth link q0 (10.77.0.1, the
// "local" machine) to q1 (10.77.0.2, the "peer") carries mDNS between them,
// /run is a private tmpfs (the daemon's pid file and socket never meet the
// machine's own daemon, and no journal socket is there), the static service
// folder is replaced and the host name is the daemon's. A daemon with D-Bus
// registers on a private bus of its own (one per machine), never on the
// machine's system bus.
//
// Clients in the test process reach a daemon through the system bus address,
// which libdbus reads only once per process. That address therefore names a
// fixed per-process path, a symbolic link that `connectLocal` and
// `connectPeer` point at the wanted bus right before the backend connects;
// the connection, once made, stays with that bus. So one process may hold
// backends on both machines at once.
//
// Threads that open sockets join a machine's network with `enter...`: every
// thread started afterwards from the entering thread stays in that network,
// so an engine made there listens and connects on that machine's side of the
// link (and nothing it sends leaves this machine).
//
// Whole programs join a machine instead: `onLocalMachine` and `onPeerMachine`
// wrap a command so that it runs in that machine's namespaces, and the
// machine's bus address is its system bus.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/avahi/service_discovery_avahi.h"
#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/private_bus.h"

namespace quandrel::testing {

// Generous: these bound how long a broken build hangs, they time nothing.
inline constexpr std::chrono::milliseconds kAvahiPatience = kDaemonPatience;

// A fresh upper-case UUID text, as devices advertise their identifiers.
inline std::string randomUuidText() {
  std::string text = readTextFile("/proc/sys/kernel/random/uuid");
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// IPv6 is on, as on most machines, so that every instance is also seen over
// IPv6 and the IPv4 address still has to be chosen.
inline std::string avahiConfig(const std::string& hostName, const std::string& interface, bool dbus) {
  return "[server]\nhost-name=" + hostName + "\nuse-ipv4=yes\nuse-ipv6=yes\nallow-interfaces=" + interface +
         "\nenable-dbus=" + (dbus ? "yes" : "no") +
         "\nratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
         "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
}

// The two machines, their buses and daemons. Made once per test suite (the
// buses run for its whole life); daemons are started per test and stopped by
// `stopDaemons`. Nothing is started when `skipReason` is not empty.
class AvahiNetwork {
public:
  static constexpr const char* kLocalAddress = "10.77.0.1";
  static constexpr const char* kPeerAddress = "10.77.0.2";
  // Each machine's host name, which its daemon advertises too.
  static constexpr const char* kLocalHostName = "quandrellocal";
  static constexpr const char* kPeerHostName = "quandrelpeer";

  // An instance advertised from the daemon's static service folder.
  struct StaticService {
    std::string instance;
    std::string type;
    std::uint16_t port = 0;
    // TXT strings, in wire order.
    std::vector<std::string> txt;
  };

  // Why this machine cannot run these daemons, empty when it can.
  static std::string machineProblem() {
    if (geteuid() != 0) return "needs root to make network namespaces for a private Avahi daemon";
    for (const char* tool : {"/usr/sbin/avahi-daemon", "/usr/bin/dbus-daemon", "/usr/bin/unshare", "/usr/sbin/ip"}) {
      if (!std::filesystem::exists(tool)) return std::string(tool) + " is missing (scripts/setup installs it)";
    }
    if (std::system("unshare --net --mount --uts true >/dev/null 2>&1") != 0) {
      return "this machine cannot make network, mount and host-name namespaces";
    }
    return {};
  }

  AvahiNetwork() {
    skipReason_ = machineProblem();
    if (!skipReason_.empty()) return;
    char pattern[] = "/tmp/quandrel-avahi-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      skipReason_ = "no scratch folder for the Avahi daemons";
      return;
    }
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "services-empty");
    ownNetwork_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);

    // The process-wide address: set once, pointed per connection.
    const std::filesystem::path link = busLink();
    std::filesystem::create_directories(link.parent_path());
    const std::string address = "unix:path=" + link.string();
    const char* current = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (current == nullptr || address != current) setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);

    localBus_ = startBus("local");
    if (!skipReason_.empty()) return;
    pointBusAt("local");
  }

  ~AvahiNetwork() {
    leaveNetwork();
    stopDaemons();
    localBus_.stop();
    peerBus_.stop();
    if (ownNetwork_ >= 0) ::close(ownNetwork_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    std::filesystem::remove_all(busLink().parent_path(), ignored);
  }

  AvahiNetwork(const AvahiNetwork&) = delete;
  AvahiNetwork& operator=(const AvahiNetwork&) = delete;

  const std::string& skipReason() const { return skipReason_; }
  const std::filesystem::path& folder() const { return folder_; }
  ChildProcess& localDaemon() { return local_; }
  ChildProcess& peerDaemon() { return peer_; }

  // Both daemons' logs, for failure messages.
  std::string logs() const {
    return "--- local daemon:\n" + readTextFile(folder_ / "local.log") + "--- peer daemon:\n" +
           readTextFile(folder_ / "peer.log");
  }

  // The local machine's daemon, on the local bus: its namespace holds q0
  // (10.77.0.1) and q1, the two ends of the veth link, or with a peer
  // running, q0 here and q1 moved into the peer's namespace. Returns once the
  // daemon has started (a fatal failure when it does not).
  void startLocalDaemon() {
    const std::filesystem::path log = folder_ / "local.log";
    writeTextFile(folder_ / "local.conf", avahiConfig(kLocalHostName, "q0", true));
    std::string moveLink;
    if (peer_.pid() > 0) {
      // The peer must have its own namespace before q1 is handed to it.
      ASSERT_TRUE(waitUntil([&] { return inOwnNetwork(peer_) || !peer_.running(); })) << logs();
      moveLink = "ip link set q1 netns " + std::to_string(peer_.pid()) + " && ";
    }
    std::string script = "set -e; mount -t tmpfs tmpfs /run; mkdir -p /run/avahi-daemon; "
                         "mount --bind " + (folder_ / "services-empty").string() + " /etc/avahi/services; "
                         "hostname " + kLocalHostName + "; ip link set lo up; ip link add q0 type veth peer name q1; " +
                         moveLink +
                         "ip addr add " + kLocalAddress + "/24 dev q0; ip link set q0 multicast on up; "
                         "ip link show q1 >/dev/null 2>&1 && ip link set q1 up || true; "
                         "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f " +
                         (folder_ / "local.conf").string();
    local_ = ChildProcess({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + localBusAddress(), "unshare", "--net", "--mount",
                           "--uts", "sh", "-c", script},
                          log);
    awaitLine(local_, log, "Server startup complete");
  }

  // Another machine on the link: an Avahi daemon in a second namespace that
  // takes q1 (10.77.0.2) once the local daemon hands it over, so it is
  // started first; `awaitPeer` waits for it after that. `service` is
  // advertised from its static service folder; with `dbus` it registers on
  // the peer bus, so that `connectPeer` reaches it.
  void startPeerDaemon(const std::optional<StaticService>& service, bool dbus) {
    const std::filesystem::path services = folder_ / "services-peer";
    std::error_code ignored;
    std::filesystem::remove_all(services, ignored);
    std::filesystem::create_directories(services);
    if (service) {
      std::string txt;
      for (const auto& entry : service->txt) txt += "    <txt-record>" + entry + "</txt-record>\n";
      writeTextFile(services / "peer.service",
                    "<?xml version=\"1.0\" standalone='no'?>\n<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                    "<service-group>\n  <name>" + service->instance + "</name>\n  <service>\n    <type>" +
                        service->type + "</type>\n    <port>" + std::to_string(service->port) + "</port>\n" + txt +
                        "  </service>\n</service-group>\n");
    }
    if (dbus && peerBus_.pid() <= 0) {
      peerBus_ = startBus("peer");
      ASSERT_TRUE(skipReason_.empty()) << skipReason_;
    }
    writeTextFile(folder_ / "peer.conf", avahiConfig(kPeerHostName, "q1", dbus));
    const std::filesystem::path log = folder_ / "peer.log";
    std::string script = "set -e; mount -t tmpfs tmpfs /run; mkdir -p /run/avahi-daemon; "
                         "mount --bind " + services.string() + " /etc/avahi/services; hostname " + kPeerHostName +
                         "; ip link set lo up; "
                         "i=0; until ip link show q1 >/dev/null 2>&1; do i=$((i+1)); [ $i -lt 300 ]; sleep 0.05; done; "
                         "ip addr add " + std::string(kPeerAddress) + "/24 dev q1; ip link set q1 multicast on up; "
                         "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f " +
                         (folder_ / "peer.conf").string();
    peer_ = ChildProcess({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + peerBusAddress(), "unshare", "--net", "--mount",
                          "--uts", "sh", "-c", script},
                         log);
  }

  // Waits for `line` in the peer daemon's log (a fatal failure when the
  // daemon ends or the line does not come).
  void awaitPeer(const std::string& line) { awaitLine(peer_, folder_ / "peer.log", line); }

  void stopDaemons() {
    peerMachine_.stop();
    peer_.stop();
    local_.stop();
  }

  // Ends the peer machine's Avahi daemon, as stopping the service on a
  // computer does (it says goodbye to the link first), and keeps the machine:
  // its network, /run and host name stay, and onPeerMachine still runs
  // commands there. The daemon is not started again.
  void stopPeerDaemonKeepingMachine() {
    if (!peerMachine_.running()) {
      peerMachine_ = ChildProcess(on(peer_.pid(), {"sleep", "infinity"}), folder_ / "peer-machine.log");
      ASSERT_TRUE(waitUntil([&] { return networkOf(peerMachine_.pid()) == networkOf(peer_.pid()); }))
          << "the peer machine could not be kept";
    }
    peer_.stop();
  }

  // Starts the peer machine's Avahi daemon again after
  // `stopPeerDaemonKeepingMachine`, in the machine kept, as starting the
  // service on a computer does; returns once it has started (a fatal
  // failure when it does not).
  void startPeerDaemonAgain() {
    ASSERT_TRUE(peerMachine_.running()) << "the peer machine was not kept";
    const std::filesystem::path log = folder_ / "peer-again.log";
    peer_ = ChildProcess(on(peerMachine_.pid(),
                            {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + peerBusAddress(), "avahi-daemon", "--no-drop-root",
                             "--no-chroot", "--no-rlimits", "--no-proc-title", "-f", (folder_ / "peer.conf").string()}),
                         log);
    awaitLine(peer_, log, "Server startup complete");
  }

  // A backend on the local daemon, or on the peer's (started with D-Bus).
  std::unique_ptr<platform::ServiceDiscovery> connectLocal(const platform::ServiceDiscoveryAvahi::Options& options = {}) {
    pointBusAt("local");
    auto discovery = platform::ServiceDiscoveryAvahi::make(options);
    EXPECT_TRUE(discovery) << discovery.error().reason << "\n" << logs();
    return discovery ? std::move(*discovery) : nullptr;
  }
  std::unique_ptr<platform::ServiceDiscovery> connectPeer(const platform::ServiceDiscoveryAvahi::Options& options = {}) {
    pointBusAt("peer");
    auto discovery = platform::ServiceDiscoveryAvahi::make(options);
    EXPECT_TRUE(discovery) << discovery.error().reason << "\n" << logs();
    return discovery ? std::move(*discovery) : nullptr;
  }

  // `argv` run on the local or the peer machine: in the namespaces of its
  // running daemon (its network, its /run and its host name), the way a
  // program started on that machine runs. The machine's system bus is at
  // its bus address.
  std::vector<std::string> onLocalMachine(const std::vector<std::string>& argv) const { return on(local_.pid(), argv); }
  std::vector<std::string> onPeerMachine(const std::vector<std::string>& argv) const {
    return on(peerMachine_.running() ? peerMachine_.pid() : peer_.pid(), argv);
  }
  std::string localBusAddress() const { return "unix:path=" + (folder_ / "local.bus").string(); }
  std::string peerBusAddress() const { return "unix:path=" + (folder_ / "peer.bus").string(); }

  // Moves the calling thread into the local or the peer machine's network,
  // or back into its own (a fatal failure when it cannot).
  void enterLocalNetwork() { enter(local_); }
  void enterPeerNetwork() { enter(peer_); }
  void leaveNetwork() {
    if (ownNetwork_ >= 0) setns(ownNetwork_, CLONE_NEWNET);
  }

private:
  static std::filesystem::path busLink() {
    return std::filesystem::path("/tmp") / ("quandrel-bus-" + std::to_string(getpid())) / "system_bus_socket";
  }

  static std::string networkOf(pid_t pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error);
    return error ? std::string() : target.string();
  }
  // `argv` in the namespaces of the process `inMachine`.
  static std::vector<std::string> on(pid_t inMachine, const std::vector<std::string>& argv) {
    const std::string process = "/proc/" + std::to_string(inMachine) + "/ns/";
    std::vector<std::string> command{"nsenter", "--net=" + process + "net", "--mount=" + process + "mnt",
                                     "--uts=" + process + "uts", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }
  static bool inOwnNetwork(const ChildProcess& child) {
    const std::string theirs = networkOf(child.pid());
    return !theirs.empty() && theirs != networkOf(getpid());
  }

  ChildProcess startBus(const std::string& name) { return startBusDaemon(folder_, name, skipReason_); }

  // Replaces the link at once, so a connection never sees it missing.
  void pointBusAt(const std::string& name) {
    const std::filesystem::path link = busLink();
    const std::filesystem::path fresh = link.string() + ".new";
    std::error_code ignored;
    std::filesystem::remove(fresh, ignored);
    std::filesystem::create_symlink(folder_ / (name + ".bus"), fresh);
    std::filesystem::rename(fresh, link);
  }

  void awaitLine(const ChildProcess& child, const std::filesystem::path& log, const std::string& line) {
    bool found = waitUntil([&] { return readTextFile(log).find(line) != std::string::npos || !child.running(); });
    ASSERT_TRUE(found && child.running()) << "Avahi daemon did not start:\n" << readTextFile(log);
  }

  void enter(const ChildProcess& child) {
    ASSERT_TRUE(child.running()) << "that machine's daemon is not running";
    int fd = ::open(("/proc/" + std::to_string(child.pid()) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int result = setns(fd, CLONE_NEWNET);
    ::close(fd);
    ASSERT_EQ(result, 0) << "cannot join the machine's network";
  }

  std::string skipReason_;
  std::filesystem::path folder_;
  int ownNetwork_ = -1;
  ChildProcess localBus_;
  ChildProcess peerBus_;
  ChildProcess local_;
  ChildProcess peer_;
  // Holds the peer machine's namespaces once its daemon was stopped.
  ChildProcess peerMachine_;
};

// A test suite sharing one private network, made once; every test skips
// with the network's reason when it cannot be made.
class AvahiNetworkTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { network_ = new AvahiNetwork(); }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    if (!network_->skipReason().empty()) GTEST_SKIP() << network_->skipReason();
  }
  // Both machines with their D-Bus and a running Avahi daemon.
  static void startBothDaemons() {
    network_->startPeerDaemon(std::nullopt, true);
    ASSERT_NO_FATAL_FAILURE(network_->startLocalDaemon());
    ASSERT_NO_FATAL_FAILURE(network_->awaitPeer("Server startup complete"));
  }

  static inline AvahiNetwork* network_ = nullptr;
};

}  // namespace quandrel::testing
