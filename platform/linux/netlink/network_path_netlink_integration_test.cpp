#include "platform/linux/netlink/network_path_netlink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/delivery_log.h"

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;

// Generous: these bound how long a broken build hangs, they time nothing.
constexpr auto kPatience = 10s;

// Collects the reports the backend delivers on its own thread.
class Reports : public testing::DeliveryLog<NetworkPathUpdate> {
public:
  Reports() : DeliveryLog(kPatience) {}

  NetworkPath::Callback callback() {
    return [this](const NetworkPathUpdate& update) { add(update); };
  }
};

std::set<std::string> names(const NetworkPathUpdate& update) {
  std::set<std::string> out;
  for (const auto& interface : update.availableInterfaces) out.insert(interface.name);
  return out;
}

const NetworkInterface* find(const NetworkPathUpdate& update, const std::string& name) {
  for (const auto& interface : update.availableInterfaces)
    if (interface.name == name) return &interface;
  return nullptr;
}

// Interfaces that are up, running, not loopback and have an IP address, read
// straight from getifaddrs.
std::vector<IPv4Octets> ipv4AddressesByGetifaddrs(const std::string& name) {
  std::vector<IPv4Octets> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (NetworkPathNetlink::deviceName(entry->ifa_name) != name) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const std::uint32_t value = ntohl(in->sin_addr.s_addr);
    out.push_back({std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)});
  }
  freeifaddrs(list);
  return out;
}

std::set<std::string> usableInterfacesByGetifaddrs() {
  std::set<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    if (!entry->ifa_addr || (flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
    if (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6)
      out.insert(std::string(NetworkPathNetlink::deviceName(entry->ifa_name)));
  }
  freeifaddrs(list);
  return out;
}

TEST(NetworkPathNetlinkIntegrationTest, ReportsThisMachinesInterfacesAndEndsCleanly) {
  Reports reports;
  NetworkPathNetlink path;
  auto watch = path.watch(reports.callback());
  ASSERT_TRUE(watch) << watch.error().reason;
  const auto first = reports.waitFor([](const NetworkPathUpdate&) { return true; });
  ASSERT_TRUE(first);
  EXPECT_EQ(names(*first), usableInterfacesByGetifaddrs());
  EXPECT_FALSE(names(*first).contains("lo"));
  EXPECT_EQ(first->status, first->availableInterfaces.empty() ? NetworkPathUpdate::Status::unsatisfied
                                                              : NetworkPathUpdate::Status::satisfied);
  for (InterfaceType used : first->usedTypes) {
    EXPECT_NE(used, InterfaceType::loopback);
    EXPECT_TRUE(std::any_of(first->availableInterfaces.begin(), first->availableInterfaces.end(),
                            [&](const NetworkInterface& i) { return i.type == used; }));
  }
  // The IPv4 addresses of each available interface are those getifaddrs lists.
  for (const auto& interface : first->availableInterfaces)
    EXPECT_EQ(interface.ipv4Addresses, ipv4AddressesByGetifaddrs(interface.name)) << interface.name;
  EXPECT_LE(std::count_if(first->availableInterfaces.begin(), first->availableInterfaces.end(),
                          [](const NetworkInterface& i) { return i.carriesIPv4DefaultRoute; }),
            1);

  // Two watches run side by side; ending one leaves the other.
  Reports second;
  auto other = path.watch(second.callback());
  ASSERT_TRUE(other);
  EXPECT_TRUE(second.waitFor([](const NetworkPathUpdate&) { return true; }));
  // Ending a watch wakes its blocked thread and joins it: once that returns
  // no report arrives any more.
  watch->reset();
  const std::size_t reported = reports.count();
  other->reset();
  EXPECT_EQ(reports.count(), reported);
}

// ---- changes seen inside a private network namespace ----

bool writeFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Enters a new user and network namespace in which this process is root.
bool enterPrivateNetwork() {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  writeFile("/proc/self/setgroups", "deny");
  return writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

bool haveIpTool() { return std::system("command -v ip >/dev/null 2>&1") == 0; }

bool privateNetworkPossible() {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) _exit(enterPrivateNetwork() && std::system("ip link show lo >/dev/null 2>&1") == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int fail(const char* what) {
  std::fprintf(stderr, "failed: %s\n", what);
  return 1;
}

// Runs in a child process; its exit code is the verdict.
int changesInPrivateNetwork() {
  if (!enterPrivateNetwork()) return fail("entering a private network namespace");
  Reports reports;
  NetworkPathNetlink path;
  auto watch = path.watch(reports.callback());
  if (!watch) return fail("watch");

  // Only a loopback interface, and that one down: nothing is available.
  if (!reports.waitFor([](const NetworkPathUpdate& u) {
        return u.availableInterfaces.empty() && u.status == NetworkPathUpdate::Status::unsatisfied;
      }))
    return fail("first report of an empty namespace");

  // No IPv6: its late address messages would hide a missed route change.
  writeFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
  writeFile("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
  if (std::system("ip link set lo up && ip link add qv0 type veth peer name qv1 && "
                  "ip addr add 10.9.0.1/24 dev qv0 && ip link set qv0 up && ip link set qv1 up") != 0)
    return fail("setting up a veth pair");
  const auto up = reports.waitFor([](const NetworkPathUpdate& u) {
    return find(u, "qv0") && u.status == NetworkPathUpdate::Status::satisfied;
  });
  if (!up) return fail("report of the new interface");
  if (find(*up, "lo")) return fail("loopback listed as available");
  if (find(*up, "qv0")->ipv4Addresses != std::vector<IPv4Octets>{{10, 9, 0, 1}}) return fail("address of qv0");
  if (find(*up, "qv0")->isPhysical) return fail("a veth counted as physical");

  if (std::system("ip route add default dev qv0") != 0) return fail("adding a default route");
  if (!reports.waitFor([](const NetworkPathUpdate& u) {
        const NetworkInterface* qv0 = find(u, "qv0");
        return qv0 && u.usesInterfaceType(qv0->type) && qv0->carriesIPv4DefaultRoute;
      }))
    return fail("report of the default route");

  if (std::system("ip link set qv1 down") != 0) return fail("taking the peer down");
  if (!reports.waitFor([](const NetworkPathUpdate& u) { return !find(u, "qv0"); }))
    return fail("report of the lost carrier");

  watch->reset();
  return 0;
}

TEST(NetworkPathNetlinkIntegrationTest, ReportsChangesOfInterfacesAndRoutes) {
  if (!haveIpTool()) GTEST_SKIP() << "the ip tool is not installed";
  if (!privateNetworkPossible()) GTEST_SKIP() << "no private network namespace can be made here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(changesInPrivateNetwork()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quandrel::platform
