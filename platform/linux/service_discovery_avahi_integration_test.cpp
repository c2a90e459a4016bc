#include "platform/linux/service_discovery_avahi.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/delivery_log.h"

// These tests run a real Avahi daemon. Each daemon lives in a network and
// mount namespace of its own (made with unshare, so root is needed): inside,
// a veth link carries mDNS, /run is a private tmpfs (the daemon's pid file
// and socket never meet the machine's own daemon) and the static service
// folder is replaced. The daemons find the client through a private D-Bus
// daemon named by DBUS_SYSTEM_BUS_ADDRESS, one per test process.

namespace quandrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: these bound how long a broken build hangs, they time nothing.
constexpr auto kPatience = 15s;
constexpr const char* kType = "_quandreltest._tcp";
constexpr const char* kLocalAddress = "10.77.0.1";
constexpr const char* kPeerAddress = "10.77.0.2";

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
}

// A child process that dies with the test, and is ended and reaped when this
// object goes.
class Child {
public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const fs::path& log) {
    // Emptied here, not in the child, so nobody reads an earlier run's lines.
    writeFile(log, "");
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      std::FILE* out = std::fopen(log.c_str(), "a");
      if (out != nullptr) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(out), STDERR_FILENO);
      }
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }

  bool running() const {
    if (pid_ <= 0) return false;
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

  // SIGTERM, then SIGKILL when it has not gone after a while.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) != 0) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
};

bool waitUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// Collects the sets a browse delivers on the backend's thread.
class Sets : public testing::DeliveryLog<std::vector<DiscoveredService>> {
public:
  Sets() : DeliveryLog(kPatience) {}

  ServiceDiscovery::BrowseCallback callback() {
    return [this](const std::vector<DiscoveredService>& results) {
      for (const auto& service : results) {
        if (service.host && service.host->find(':') != std::string::npos) onlyIPv4_ = false;
      }
      add(results);
    };
  }

  // Whether every address delivered so far was IPv4 text.
  bool onlyIPv4() const { return onlyIPv4_; }

private:
  std::atomic<bool> onlyIPv4_{true};
};

// Collects the states a browse reports on the backend's thread.
class States : public testing::DeliveryLog<BrowseState> {
public:
  States() : DeliveryLog(kPatience) {}

  ServiceDiscovery::BrowseStateCallback callback() {
    return [this](BrowseState state, bool accessDenied) {
      if (accessDenied) accessDenied_ = true;
      add(state);
    };
  }

  std::optional<BrowseState> waitFor(BrowseState wanted) {
    return DeliveryLog::waitFor([=](BrowseState state) { return state == wanted; });
  }
  bool accessDenied() const { return accessDenied_; }

private:
  std::atomic<bool> accessDenied_{false};
};

const DiscoveredService* find(const std::vector<DiscoveredService>& set, const std::string& name) {
  for (const auto& service : set)
    if (service.instanceName == name) return &service;
  return nullptr;
}

auto resolvedTo(std::string name, std::string host, std::uint16_t port) {
  return [=](const std::vector<DiscoveredService>& set) {
    const auto* service = find(set, name);
    return service != nullptr && service->host == host && service->port == port;
  };
}

auto withTxt(std::string name, std::optional<TxtRecord> txt) {
  return [=](const std::vector<DiscoveredService>& set) {
    const auto* service = find(set, name);
    return service != nullptr && service->host && service->txt == txt;
  };
}

auto without(std::string name) {
  return [=](const std::vector<DiscoveredService>& set) { return find(set, name) == nullptr; };
}

std::string randomUuidText() {
  std::string text = readFile("/proc/sys/kernel/random/uuid");
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// IPv6 is on, as on most machines, so that every instance is also seen over
// IPv6 and the IPv4 address still has to be chosen.
std::string avahiConfig(const std::string& hostName, const std::string& interface, bool dbus) {
  return "[server]\nhost-name=" + hostName + "\nuse-ipv4=yes\nuse-ipv6=yes\nallow-interfaces=" + interface +
         "\nenable-dbus=" + (dbus ? "yes" : "no") +
         "\nratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
         "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
}

class ServiceDiscoveryAvahiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) {
      skipReason_ = "needs root to make network namespaces for a private Avahi daemon";
      return;
    }
    for (const char* tool : {"/usr/sbin/avahi-daemon", "/usr/bin/dbus-daemon", "/usr/bin/unshare", "/usr/sbin/ip"}) {
      if (!fs::exists(tool)) {
        skipReason_ = std::string(tool) + " is missing (scripts/setup installs it)";
        return;
      }
    }
    if (std::system("unshare --net --mount true >/dev/null 2>&1") != 0) {
      skipReason_ = "this machine cannot make network and mount namespaces";
      return;
    }
    char pattern[] = "/tmp/quandrel-avahi-XXXXXX";
    folder_ = new fs::path(mkdtemp(pattern));
    fs::create_directories(*folder_ / "services-empty");
    const fs::path config = *folder_ / "bus.conf";
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <listen>unix:path=" +
                  (*folder_ / "bus").string() +
                  "</listen>\n  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                  "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n  </policy>\n"
                  "</busconfig>\n");
    bus_ = new Child({"dbus-daemon", "--nofork", "--config-file=" + config.string()}, *folder_ / "bus.log");
    // libdbus reads the system bus address once per process.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (*folder_ / "bus").string()).c_str(), 1);
    if (!waitUntil([] { return fs::exists(*folder_ / "bus"); })) {
      skipReason_ = "the private D-Bus daemon did not start: " + readFile(*folder_ / "bus.log");
    }
  }

  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
    if (folder_ != nullptr) {
      std::error_code ignored;
      fs::remove_all(*folder_, ignored);
      delete folder_;
      folder_ = nullptr;
    }
  }

  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
  }

  void TearDown() override {
    // Daemons go before the bus, whatever the test left running.
    peer_.stop();
    local_.stop();
  }

  static fs::path folder() { return *folder_; }

  // The daemon the client talks to: its namespace holds q0 (10.77.0.1) and
  // q1, the two ends of a veth link, or with a peer running, q0 here and q1
  // moved into the peer's namespace.
  void startLocalDaemon() {
    const fs::path log = folder() / "local.log";
    writeFile(folder() / "local.conf", avahiConfig("quandrellocal", "q0", true));
    std::string moveLink = peer_.pid() > 0 ? "ip link set q1 netns " + std::to_string(peer_.pid()) + " && " : "";
    std::string script = "set -e; mount -t tmpfs tmpfs /run; mkdir -p /run/avahi-daemon; "
                         "mount --bind " + (folder() / "services-empty").string() + " /etc/avahi/services; "
                         "ip link set lo up; ip link add q0 type veth peer name q1; " + moveLink +
                         "ip addr add " + kLocalAddress + "/24 dev q0; ip link set q0 multicast on up; "
                         "ip link show q1 >/dev/null 2>&1 && ip link set q1 up || true; "
                         "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f " +
                         (folder() / "local.conf").string();
    local_ = Child({"unshare", "--net", "--mount", "sh", "-c", script}, log);
    awaitLine(local_, log, "Server startup complete");
  }

  // Another machine on the link: an Avahi daemon without D-Bus in a second
  // namespace, advertising `instance` of kType on `port` from a static
  // service file. Started before the local daemon, which hands it q1.
  void startPeerDaemon(const std::string& instance, std::uint16_t port, const std::vector<std::string>& txt = {}) {
    const fs::path services = folder() / "services-peer";
    fs::create_directories(services);
    writeFile(services / "peer.service",
              "<?xml version=\"1.0\" standalone='no'?>\n<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
              "<service-group>\n  <name>" + instance + "</name>\n  <service>\n    <type>" + kType +
                  "</type>\n    <port>" + std::to_string(port) + "</port>\n" + txtRecords(txt) +
                  "  </service>\n</service-group>\n");
    writeFile(folder() / "peer.conf", avahiConfig("quandrelpeer", "q1", false));
    const fs::path log = folder() / "peer.log";
    std::string script = "set -e; mount -t tmpfs tmpfs /run; mkdir -p /run/avahi-daemon; "
                         "mount --bind " + services.string() + " /etc/avahi/services; ip link set lo up; "
                         "i=0; until ip link show q1 >/dev/null 2>&1; do i=$((i+1)); [ $i -lt 300 ]; sleep 0.05; done; "
                         "ip addr add " + std::string(kPeerAddress) + "/24 dev q1; ip link set q1 multicast on up; "
                         "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f " +
                         (folder() / "peer.conf").string();
    peer_ = Child({"unshare", "--net", "--mount", "sh", "-c", script}, log);
  }

  // Service file lines for TXT strings, in wire order.
  static std::string txtRecords(const std::vector<std::string>& txt) {
    std::string lines;
    for (const auto& entry : txt) lines += "    <txt-record>" + entry + "</txt-record>\n";
    return lines;
  }

  void awaitLine(const Child& child, const fs::path& log, const std::string& line) {
    bool found = waitUntil([&] { return readFile(log).find(line) != std::string::npos || !child.running(); });
    ASSERT_TRUE(found && child.running()) << "Avahi daemon did not start:\n" << readFile(log);
  }

  std::unique_ptr<ServiceDiscovery> connect(const ServiceDiscoveryAvahi::Options& options = {}) {
    auto discovery = makeServiceDiscoveryAvahi(options);
    EXPECT_NE(discovery, nullptr) << readFile(folder() / "local.log");
    return discovery;
  }

  Child local_;
  Child peer_;

private:
  static inline fs::path* folder_ = nullptr;
  static inline Child* bus_ = nullptr;
  static inline std::string skipReason_;
};

TEST_F(ServiceDiscoveryAvahiTest, PublishedInstanceIsBrowsedResolvedToIPv4AndWithdrawnOnStop) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string name = randomUuidText();

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  auto published = discovery->publish(kType, name, 42470);

  auto seen = sets.waitFor(resolvedTo(name, kLocalAddress, 42470));
  ASSERT_TRUE(seen) << "never resolved";
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->front().serviceType, kType);
  EXPECT_EQ(seen->front().domain, "local");

  // A second instance joins the same set, which stays sorted by name.
  const std::string other = "00000000-0000-4000-8000-000000000000";
  auto second = discovery->publish(kType, other, 42471);
  auto both = sets.waitFor([&](const auto& set) {
    return set.size() == 2 && resolvedTo(other, kLocalAddress, 42471)(set) && find(set, name) != nullptr;
  });
  ASSERT_TRUE(both);
  EXPECT_EQ(both->front().instanceName, other);

  published->stop();
  published->stop();  // repeating is harmless
  auto gone = sets.waitFor(without(name));
  ASSERT_TRUE(gone);
  EXPECT_NE(find(*gone, other), nullptr);

  // After stop returns nothing more arrives, even as the set changes.
  browse->stop();
  const std::size_t delivered = sets.count();
  second.reset();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(sets.count(), delivered);

  EXPECT_TRUE(sets.onlyIPv4());
  discovery.reset();  // joins the thread
}

TEST_F(ServiceDiscoveryAvahiTest, PeerOnAnotherMachineIsFoundOverTheLink) {
  const std::string peerName = randomUuidText();
  startPeerDaemon(peerName, 42474);
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  ASSERT_NO_FATAL_FAILURE(awaitLine(peer_, folder() / "peer.log", "successfully established"));
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  EXPECT_TRUE(sets.waitFor(resolvedTo(peerName, kPeerAddress, 42474)))
      << readFile(folder() / "local.log") << readFile(folder() / "peer.log");

  // Other service types are not reported.
  Sets otherType;
  auto otherBrowse = discovery->browse("_quandrelother._tcp", otherType.callback());

  // The peer leaving the network empties the set.
  peer_.stop();
  EXPECT_TRUE(sets.waitFor(without(peerName)));
  EXPECT_EQ(otherType.count(), 0u);
  EXPECT_TRUE(sets.onlyIPv4());
}

TEST_F(ServiceDiscoveryAvahiTest, PeerTxtStringsAreReadInWireOrderWithTheFirstOfAKeyWinning) {
  const std::string peerName = randomUuidText();
  // In this order on the wire; the two "dup" keys differ in case, which
  // DNS-SD ignores.
  startPeerDaemon(peerName, 42474, {"Dup=first", "dup=second", "flag", "empty=", "eq=a=b"});
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  ASSERT_NO_FATAL_FAILURE(awaitLine(peer_, folder() / "peer.log", "successfully established"));
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  auto seen = sets.waitFor(resolvedTo(peerName, kPeerAddress, 42474));
  ASSERT_TRUE(seen) << readFile(folder() / "peer.log");
  EXPECT_EQ(find(*seen, peerName)->txt, (TxtRecord{{"dup", "first"}, {"flag", ""}, {"empty", ""}, {"eq", "a=b"}}));
}

TEST_F(ServiceDiscoveryAvahiTest, TxtRecordIsBrowsedAsPublishedAndFollowsUpdates) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string name = randomUuidText();
  const std::string plain = randomUuidText();
  const TxtRecord txt = {{"version", "1"}, {"name", "\u00dcn\u00efcode name"}, {"pairing", "0"}};

  Sets sets;
  States states;
  auto browse = discovery->browse(kType, sets.callback(), states.callback());
  auto published = discovery->publish(kType, name, 42471, txt);
  auto withoutTxt = discovery->publish(kType, plain, 42470);
  auto emptyTxt = discovery->publish(kType, randomUuidText(), 42472, TxtRecord{});

  auto seen = sets.waitFor([&](const auto& set) { return set.size() == 3 && withTxt(name, txt)(set); });
  ASSERT_TRUE(seen);
  for (const auto& service : *seen) {
    if (service.instanceName != name) {
      EXPECT_EQ(service.txt, std::nullopt) << service.instanceName;
    }
  }
  EXPECT_EQ(find(*seen, name)->port, 42471);

  auto opened = txt;
  opened["pairing"] = "1";
  published->updateTxt(opened);
  ASSERT_TRUE(sets.waitFor(withTxt(name, opened)));
  published->updateTxt(txt);
  ASSERT_TRUE(sets.waitFor(withTxt(name, txt)));
  // A record that cannot go on the wire unchanged is refused; the one before
  // stays advertised, and later updates still work.
  published->updateTxt(TxtRecord{{"name", std::string(251, 'x')}});  // "name=" + 251 bytes: 256
  published->updateTxt(TxtRecord{{"pairing", "1"}});
  auto last = sets.waitFor(withTxt(name, TxtRecord{{"pairing", "1"}}));
  ASSERT_TRUE(last);
  withoutTxt->updateTxt(TxtRecord{{"version", "1"}});
  ASSERT_TRUE(sets.waitFor(withTxt(plain, TxtRecord{{"version", "1"}})));
  withoutTxt->updateTxt(std::nullopt);
  ASSERT_TRUE(sets.waitFor(withTxt(plain, std::nullopt)));

  // Ready was reported once, however many results followed.
  browse->stop();
  EXPECT_EQ(states.count(), 1u);
  EXPECT_EQ(states.latest(), BrowseState::ready);
  EXPECT_FALSE(states.accessDenied());
}

TEST_F(ServiceDiscoveryAvahiTest, PublicationWithAnOverlongTxtStringAdvertisesNothing) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string fits = randomUuidText();
  const std::string tooLong = randomUuidText();

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  // "name=" + 250 bytes is the longest string a TXT record holds.
  const TxtRecord longest = {{"name", std::string(250, 'x')}};
  auto good = discovery->publish(kType, fits, 42470, longest);
  auto bad = discovery->publish(kType, tooLong, 42471, TxtRecord{{"name", std::string(251, 'x')}});
  auto badKeys = discovery->publish(kType, randomUuidText(), 42472, TxtRecord{{"", "x"}});
  auto badKey = discovery->publish(kType, randomUuidText(), 42473, TxtRecord{{"a=b", "x"}});
  ASSERT_TRUE(sets.waitFor(withTxt(fits, longest)));
  // Its handle does nothing, not even with a record that would fit.
  bad->updateTxt(TxtRecord{{"version", "1"}});
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(sets.latest().size(), 1u);
  bad->stop();
}

TEST_F(ServiceDiscoveryAvahiTest, StopFromWithinTheCallbackEndsDeliveries) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);

  std::mutex mutex;
  std::unique_ptr<ServiceDiscovery::Handle> browse;
  int calls = 0;
  std::condition_variable called;
  std::unique_lock lock(mutex);
  browse = discovery->browse(kType, [&](const std::vector<DiscoveredService>&) {
    std::lock_guard inner(mutex);
    ++calls;
    browse.reset();  // destroys the handle, and with it this very function's owner
    called.notify_all();
  });
  lock.unlock();
  auto first = discovery->publish(kType, randomUuidText(), 42470);
  auto second = discovery->publish(kType, randomUuidText(), 42471);
  lock.lock();
  ASSERT_TRUE(called.wait_for(lock, kPatience, [&] { return calls > 0; }));
  lock.unlock();
  // Both instances appear and resolve; none of it is delivered any more.
  std::this_thread::sleep_for(2s);
  lock.lock();
  EXPECT_EQ(calls, 1);
  lock.unlock();

  // The backend still serves other browses.
  Sets sets;
  auto again = discovery->browse(kType, sets.callback());
  EXPECT_TRUE(sets.waitFor([](const auto& set) { return set.size() == 2; }));
}

TEST_F(ServiceDiscoveryAvahiTest, CollidingNameIsTriedAgainOnceFree) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  ServiceDiscoveryAvahi::Options options;
  options.collisionRetrySeconds = 0.3;
  auto discovery = connect(options);
  ASSERT_NE(discovery, nullptr);
  const std::string name = randomUuidText();

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  auto holder = discovery->publish(kType, name, 42470);
  ASSERT_TRUE(sets.waitFor(resolvedTo(name, kLocalAddress, 42470)));
  // Same name, other port: refused while the first holds it, never renamed.
  auto latecomer = discovery->publish(kType, name, 42471);
  std::this_thread::sleep_for(1500ms);
  auto now = sets.latest();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now.front().port, 42470);

  holder.reset();
  EXPECT_TRUE(sets.waitFor(resolvedTo(name, kLocalAddress, 42471)));
}

TEST_F(ServiceDiscoveryAvahiTest, DaemonRestartEmptiesBrowsesAndRegistersEverythingAgain) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string name = randomUuidText();

  Sets sets;
  States states;
  auto browse = discovery->browse(kType, sets.callback(), states.callback());
  auto published = discovery->publish(kType, name, 42470, TxtRecord{{"pairing", "0"}});
  ASSERT_TRUE(sets.waitFor(resolvedTo(name, kLocalAddress, 42470)));
  ASSERT_TRUE(states.waitFor(BrowseState::ready));

  local_.stop();
  EXPECT_TRUE(sets.waitFor([](const auto& set) { return set.empty(); }));
  EXPECT_TRUE(states.waitFor(BrowseState::waiting));
  // Changed while the daemon is away: registered with the new record.
  published->updateTxt(TxtRecord{{"pairing", "1"}});

  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  EXPECT_TRUE(sets.waitFor(withTxt(name, TxtRecord{{"pairing", "1"}}))) << readFile(folder() / "local.log");
  EXPECT_TRUE(states.waitFor(BrowseState::ready));
  EXPECT_EQ(states.count(), 3u);  // ready, waiting, ready: once per change
}

TEST_F(ServiceDiscoveryAvahiTest, UnreachableDaemonMakesNoBackend) {
  // The bus runs, but no Avahi daemon is on it.
  EXPECT_EQ(makeServiceDiscoveryAvahi(), nullptr);
}

TEST_F(ServiceDiscoveryAvahiTest, RefusedTypeOrNameIsLoggedAndHarmless) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  auto badType = discovery->publish("not a type", randomUuidText(), 42470);
  auto badName = discovery->publish(kType, std::string(70, 'A'), 42470);
  Sets sets;
  States states;
  auto badBrowse = discovery->browse("not a type", sets.callback(), states.callback());
  EXPECT_TRUE(states.waitFor(BrowseState::failed));
  badType->stop();
  badName.reset();
  badBrowse.reset();

  // Handles may outlive the backend; stopping them then does nothing.
  auto late = discovery->publish(kType, randomUuidText(), 42470);
  discovery.reset();
  late->stop();
  EXPECT_EQ(sets.count(), 0u);
}

}  // namespace
}  // namespace quandrel::platform
