#include "platform/linux/netlink/network_path_netlink.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/logger.h"

namespace quandrel::platform {

namespace {

// How long the kernel must stay quiet before a burst of changes is reported,
// and how long a burst may delay its report at most.
constexpr int kQuietMilliseconds = 100;
constexpr int kMaximumQuietRounds = 20;

const Logger& logger() {
  static const Logger* const instance = new Logger("network-path");
  return *instance;
}

std::string errnoText(int error) { return std::generic_category().message(error); }

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<std::uint64_t> hexValue(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool allZeroHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
}

bool usableRoute(std::uint64_t flags) { return (flags & RTF_UP) != 0 && (flags & RTF_REJECT) == 0; }

// A kernel interface name: what getifaddrs reports is one already, but it is
// checked before it becomes part of a path.
bool plainInterfaceName(std::string_view name) {
  return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos;
}

InterfaceType interfaceType(const std::string& name, bool loopback) {
  if (loopback) return InterfaceType::loopback;
  if (!plainInterfaceName(name)) return InterfaceType::other;
  const std::filesystem::path folder = std::filesystem::path("/sys/class/net") / name;
  std::error_code error;
  if (std::filesystem::exists(folder / "wireless", error) || std::filesystem::exists(folder / "phy80211", error))
    return InterfaceType::wifi;
  std::ifstream uevent(folder / "uevent");
  for (std::string line; std::getline(uevent, line);)
    if (line == "DEVTYPE=wwan") return InterfaceType::cellular;
  std::ifstream typeFile(folder / "type");
  int arpType = -1;
  typeFile >> arpType;
  if (arpType == 1 /* ARPHRD_ETHER */ && std::filesystem::exists(folder / "device", error))
    return InterfaceType::wiredEthernet;
  return InterfaceType::other;
}

bool isPhysical(const std::string& name) {
  if (!plainInterfaceName(name)) return false;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path("/sys/class/net") / name / "device", error);
}

std::string readSmallTextFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

template <typename Parse>
void collectDefaultRoutes(std::string_view text, Parse parse, std::set<std::string>& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto name = parse(text.substr(start, end - start))) out.insert(std::move(*name));
    start = end + 1;
  }
}

IPv4Octets octetsOf(const sockaddr* address) {
  sockaddr_in in{};
  std::memcpy(&in, address, sizeof in);
  const std::uint32_t value = ntohl(in.sin_addr.s_addr);
  return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

}  // namespace

std::optional<std::string> NetworkPathNetlink::defaultRouteInterfaceIPv4(std::string_view line) {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT (hexadecimal)
  const auto f = fields(line);
  if (f.size() < 8) return std::nullopt;
  const auto destination = hexValue(f[1]);
  const auto flags = hexValue(f[3]);
  const auto mask = hexValue(f[7]);
  if (!destination || !flags || !mask) return std::nullopt;  // the header line, or garbage
  if (*destination != 0 || *mask != 0 || !usableRoute(*flags)) return std::nullopt;
  if (!plainInterfaceName(f[0])) return std::nullopt;
  return std::string(f[0]);
}

std::optional<std::string> NetworkPathNetlink::defaultRouteInterfaceIPv6(std::string_view line) {
  // destination prefix-length source prefix-length next-hop metric refcount use flags interface
  const auto f = fields(line);
  if (f.size() < 10 || f[0].size() != 32) return std::nullopt;
  const auto prefixLength = hexValue(f[1]);
  const auto flags = hexValue(f[8]);
  if (!allZeroHex(f[0]) || !prefixLength || *prefixLength != 0 || !flags || !usableRoute(*flags))
    return std::nullopt;
  if (!plainInterfaceName(f[9])) return std::nullopt;
  return std::string(f[9]);
}

std::optional<std::string> NetworkPathNetlink::bestDefaultRouteIPv4(std::string_view procNetRoute) {
  std::optional<std::string> best;
  std::uint64_t bestMetric = std::numeric_limits<std::uint64_t>::max();
  std::size_t start = 0;
  while (start < procNetRoute.size()) {
    std::size_t end = procNetRoute.find('\n', start);
    if (end == std::string_view::npos) end = procNetRoute.size();
    const std::string_view line = procNetRoute.substr(start, end - start);
    start = end + 1;
    auto name = defaultRouteInterfaceIPv4(line);
    if (!name) continue;
    // Metric is the seventh column, in decimal.
    const std::string_view text = fields(line)[6];
    std::uint64_t metric = 0;
    auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), metric);
    if (error != std::errc() || at != text.data() + text.size()) continue;
    if (!best || metric < bestMetric) {
      best = std::move(name);
      bestMetric = metric;
    }
  }
  return best;
}

std::string_view NetworkPathNetlink::deviceName(std::string_view label) { return label.substr(0, label.find(':')); }

NetworkPathUpdate NetworkPathNetlink::pathFrom(const std::vector<Link>& links,
                                               const std::set<std::string>& defaultRouteInterfaces,
                                               const std::optional<std::string>& ipv4DefaultInterface) {
  NetworkPathUpdate update;
  for (const Link& link : links) {
    if (!link.up || !link.running || link.loopback || !link.hasAddress) continue;
    update.availableInterfaces.push_back({.name = link.name,
                                          .type = link.type,
                                          .ipv4Addresses = link.ipv4Addresses,
                                          .carriesIPv4DefaultRoute = ipv4DefaultInterface == link.name,
                                          .isPhysical = link.isPhysical});
    if (defaultRouteInterfaces.contains(link.name) && !update.usesInterfaceType(link.type))
      update.usedTypes.push_back(link.type);
  }
  update.status = update.availableInterfaces.empty() ? NetworkPathUpdate::Status::unsatisfied
                                                     : NetworkPathUpdate::Status::satisfied;
  return update;
}

NetworkPathUpdate NetworkPathNetlink::readCurrentPath() {
  std::map<std::string, Link> links;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    const int error = errno;
    logger().error("Cannot read the network interfaces: {}", {pub(errnoText(error))});
    return {};
  }
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    const std::string name(deviceName(entry->ifa_name));
    if (!plainInterfaceName(name)) continue;
    Link& link = links[name];
    link.name = name;
    link.up = (entry->ifa_flags & IFF_UP) != 0;
    link.running = (entry->ifa_flags & IFF_RUNNING) != 0;
    link.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    if (entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
      link.hasAddress = true;
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
      link.ipv4Addresses.push_back(octetsOf(entry->ifa_addr));
  }
  freeifaddrs(list);

  std::vector<Link> ordered;
  for (auto& [name, link] : links) {
    if (link.up && link.running && link.hasAddress) {
      link.type = interfaceType(name, link.loopback);
      link.isPhysical = isPhysical(name);
    }
    ordered.push_back(std::move(link));
  }
  const std::string ipv4Routes = readSmallTextFile("/proc/net/route");
  std::set<std::string> defaultRoutes;
  collectDefaultRoutes(ipv4Routes, &defaultRouteInterfaceIPv4, defaultRoutes);
  collectDefaultRoutes(readSmallTextFile("/proc/net/ipv6_route"), &defaultRouteInterfaceIPv6, defaultRoutes);
  return pathFrom(ordered, defaultRoutes, bestDefaultRouteIPv4(ipv4Routes));
}

namespace {

// What a watch's thread works with. Shared with the thread, so that a thread
// that had to be detached never touches a destroyed object.
struct WatchState {
  int netlink = -1;
  int wake = -1;
  NetworkPath::Callback callback;

  WatchState() = default;
  WatchState(const WatchState&) = delete;
  WatchState& operator=(const WatchState&) = delete;
  ~WatchState() {
    if (netlink >= 0) close(netlink);
    if (wake >= 0) close(wake);
  }

  enum class Drained { nothing, changed, failed };
  // Reads every queued message of the netlink socket.
  Drained drain();
  void run();
};

PlatformError failure(std::string_view what, int error) {
  return PlatformError::failed(std::string(what) + ": " + errnoText(error));
}

}  // namespace

class NetworkPathNetlink::NetlinkWatch final : public NetworkPath::Watch {
public:
  NetlinkWatch(std::shared_ptr<WatchState> state, std::thread thread)
      : state_(std::move(state)), thread_(std::move(thread)) {}
  ~NetlinkWatch() override;

private:
  std::shared_ptr<WatchState> state_;
  std::thread thread_;
};

Created<NetworkPath::Watch> NetworkPathNetlink::watch(Callback callback) {
  auto state = std::make_shared<WatchState>();
  state->netlink = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (state->netlink < 0) return std::unexpected(failure("cannot open a route netlink socket", errno));
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  // Routes too, so that a default route moving to another interface is seen.
  address.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (bind(state->netlink, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected(failure("cannot subscribe to network changes", errno));
  state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) return std::unexpected(failure("cannot create the wake-up event", errno));
  state->callback = std::move(callback);
  try {
    std::thread thread([state] { state->run(); });
    return std::make_unique<NetlinkWatch>(std::move(state), std::move(thread));
  } catch (const std::system_error& e) {
    return std::unexpected(PlatformError::failed(std::string("cannot start the network path thread: ") + e.what()));
  }
}

NetworkPathNetlink::NetlinkWatch::~NetlinkWatch() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(state_->wake, &one, sizeof one);
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Ended from inside its own report, against the contract: joining would
    // wait for ourselves. The thread ends by itself once the report returns.
    logger().fault("A network path watch was ended from its own report");
    thread_.detach();
  } else {
    thread_.join();
  }
}

WatchState::Drained WatchState::drain() {
  alignas(nlmsghdr) std::array<char, 16384> buffer;
  Drained result = Drained::nothing;
  for (;;) {
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received =
        recvfrom(netlink, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received >= 0) {
      // Only the kernel's messages mean a change; their content does not
      // matter because the whole path is read again.
      if (senderLength == sizeof sender && sender.nl_pid == 0) result = Drained::changed;
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == ENOBUFS) {  // the kernel dropped messages: something changed
      result = Drained::changed;
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) return result;
    logger().error("Network path watch ended: {}", {pub(errnoText(error))});
    return Drained::failed;
  }
}

void WatchState::run() {
  pthread_setname_np(pthread_self(), "network-path");
  callback(NetworkPathNetlink::readCurrentPath());
  auto waitFor = [this](int milliseconds, std::array<pollfd, 2>& watched) {
    watched = {{{netlink, POLLIN, 0}, {wake, POLLIN, 0}}};
    return poll(watched.data(), watched.size(), milliseconds);
  };
  std::array<pollfd, 2> watched{};
  for (;;) {
    if (waitFor(-1, watched) < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      logger().error("Network path watch ended: {}", {pub(errnoText(error))});
      return;
    }
    if (watched[1].revents != 0) return;
    const Drained drained = drain();
    if (drained == Drained::failed) return;
    if (drained == Drained::nothing) continue;
    // Gather the rest of the burst, then read the path once.
    for (int round = 0; round < kMaximumQuietRounds; ++round) {
      const int ready = waitFor(kQuietMilliseconds, watched);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if (watched[1].revents != 0) return;
      if (drain() == Drained::failed) return;
    }
    callback(NetworkPathNetlink::readCurrentPath());
  }
}

}  // namespace quandrel::platform
