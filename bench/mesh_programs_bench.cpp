// bench-harness: whole-program
// Many computers in one workspace: eight installed programs (another count
// with QUANDREL_MESH_COMPUTERS), each on a machine of its own on one bridged
// link (own network namespace, Avahi daemon, Xvfb display, session bus and
// home), all paired with each other and nothing placed, started together
// and then left alone. Printed beside their limits:
// - the time from the first start until every pair's control channels are
//   ready on both ends (limit 1.5 s), also counted from the first control
//   channel ready and from the last program's first one, and the control
//   channels closed on the way: after they had been ready (limit 0), and
//   dials that met a program not listening yet (reported, no limit); with
//   QUANDREL_MESH_SHOW_CLOSES set, the log of every program that lost a
//   channel after it had been ready (QUANDREL_LOG_LEVEL=debug adds each
//   step of dialling to the programs' logs);
// - whether both ends of every pair keep mirrored cells, none shared;
// - at rest (QUANDREL_MESH_REST_SECONDS, 300 by default, after the lanes
//   settled): per program its wake-ups a second (voluntary context switches
//   of all threads), its share of a core, resident memory, descriptors and
//   threads; per pair of computers the datagrams they exchange, counted on
//   the bridge (unicast UDP, both directions; limit 3 a second for the
//   busiest pair, "a few"), beside all unicast frames the bridge carried
//   (TCP included), which shows that the count sees the traffic.
// Needs root (the namespaces) and the desktop tools of scripts/setup;
// skips elsewhere. Not run by CI: eight desktops at rest for five minutes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/many_programs.h"

namespace quandrel {
namespace {

using testing::kProgramPatience;
using testing::waitUntil;
using Clock = std::chrono::steady_clock;

constexpr double kConnectLimitSeconds = 1.5;
constexpr double kPairDatagramLimit = 3.0;
constexpr int kDefaultComputers = 8;
constexpr int kDefaultRestSeconds = 300;
// After every pair is connected the other lanes connect and the first
// exchanges pass: left out of the rest.
constexpr auto kSettle = std::chrono::seconds(15);

int fromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long long statusNumber(const std::string& status, const std::string& key) {
  const auto at = status.find("\n" + key + ":");
  return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + key.size() + 2);
}

// One program's counters at one moment, from /proc.
struct Counters {
  Clock::time_point at;
  std::map<int, long long> switches;  // voluntary context switches per thread
  double cpuSeconds = 0;
  double residentMegabytes = 0;
  int descriptors = 0;
  int threads = 0;
};

std::optional<Counters> read(int pid) {
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  Counters counters{.at = Clock::now()};
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
    counters.switches[std::atoi(task.path().filename().c_str())] = statusNumber(fileText(task.path() / "status"),
                                                                                "voluntary_ctxt_switches");
    ++counters.threads;
  }
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator(process / "fd", error)) {
    ++counters.descriptors;
  }
  if (error || counters.threads == 0) return std::nullopt;
  const std::string stat = fileText(process / "stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index) {
    if (index >= 14) ticks += std::atoll(field.c_str());
  }
  counters.cpuSeconds = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  counters.residentMegabytes = static_cast<double>(statusNumber(fileText(process / "status"), "VmRSS")) / 1024.0;
  return counters;
}

// Wake-ups between two readings: each thread's sleeps since the first (all
// of them for a thread started in between).
long long wakeUps(const Counters& before, const Counters& after) {
  long long total = 0;
  for (const auto& [tid, count] : after.switches) {
    const auto earlier = before.switches.find(tid);
    total += count - (earlier == before.switches.end() ? 0 : earlier->second);
  }
  return total;
}

// The program process of `side`: named like the program, with the side's
// data folder in its environment.
std::optional<int> programPid(const testing::ProgramSide& side) {
  const std::string marker = "\nXDG_DATA_HOME=" + side.dataHome().string() + "\n";
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    if (fileText(entry.path() / "comm") != std::string(testing::ProgramSide::kProgramName) + "\n") continue;
    std::string environment = fileText(entry.path() / "environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    if (("\n" + environment + "\n").find(marker) != std::string::npos) return std::stoi(name);
  }
  return std::nullopt;
}

// Counts the unicast datagrams between each pair of addresses that enter
// the bridge from its ports (each one once, where it comes in), on a thread
// of its own in the bridge's network.
class BridgeCounter {
public:
  explicit BridgeCounter(std::filesystem::path network) : network_(std::move(network)) {
    thread_ = std::thread([this] { run(); });
  }
  ~BridgeCounter() {
    stop_ = true;
    thread_.join();
  }

  bool ok() const { return ok_; }
  // Unicast IPv4 frames of any protocol so far (TCP included): shows that
  // the count sees the traffic between the machines at all.
  long long unicastFrames() const { return unicastFrames_; }
  // Datagrams per pair of addresses (lower text first) so far.
  std::map<std::pair<std::string, std::string>, long long> pairs() const {
    std::lock_guard lock(mutex_);
    return pairs_;
  }

private:
  void run() {
    const int fd = ::open(network_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return;
    ::close(fd);
    // Every protocol: frames a bridge port takes in reach only the taps for
    // all of them.
    const int packets = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (packets < 0) return;
    timeval wait{0, 200000};
    ::setsockopt(packets, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ok_ = true;
    unsigned char buffer[2048];
    while (!stop_) {
      sockaddr_ll from{};
      socklen_t length = sizeof from;
      const ssize_t got = ::recvfrom(packets, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 20 || from.sll_pkttype == PACKET_OUTGOING || from.sll_protocol != htons(ETH_P_IP)) continue;
      if ((buffer[0] >> 4) != 4) continue;
      if ((buffer[16] & 0xF0) == 0xE0 || buffer[16] == 255) continue;  // multicast (mDNS), broadcast
      ++unicastFrames_;
      if (buffer[9] != IPPROTO_UDP) continue;
      char source[INET_ADDRSTRLEN], destination[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, buffer + 12, source, sizeof source);
      ::inet_ntop(AF_INET, buffer + 16, destination, sizeof destination);
      auto key = std::minmax(std::string(source), std::string(destination));
      std::lock_guard lock(mutex_);
      ++pairs_[{key.first, key.second}];
    }
    ::close(packets);
  }

  std::filesystem::path network_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ok_{false};
  std::atomic<long long> unicastFrames_{0};
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, long long> pairs_;
};

class MeshPrograms : public testing::ManyProgramsTest {
protected:
  MeshPrograms() : ManyProgramsTest(fromEnvironment("QUANDREL_MESH_COMPUTERS", kDefaultComputers)) {}
};

TEST_F(MeshPrograms, ComputersStartedTogetherThenLeftAlone) {
  // The programs log as finely as the benchmark is asked to (QUANDREL_LOG_LEVEL).
  if (const char* level = std::getenv("QUANDREL_LOG_LEVEL")) {
    for (const auto& side : sides_) side->addProgramEnvironment(std::string("QUANDREL_LOG_LEVEL=") + level);
  }
  const auto started = Clock::now();
  startAll();
  const double launchSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  // When each program's control lane listens (it advertises the lane then).
  std::vector<std::optional<double>> listening(static_cast<std::size_t>(count_));
  const std::string advertised = "Advertising _quandrel._tcp";
  // When each program first had a control channel ready: it was up and
  // reachable then (advertising may come later than that).
  std::vector<std::optional<double>> firstReady(static_cast<std::size_t>(count_));
  ASSERT_TRUE(waitUntil(
      [&] {
        const double now = std::chrono::duration<double>(Clock::now() - started).count();
        for (int i = 0; i < count_; ++i) {
          if (!listening[i] && sides_[i]->count(advertised) > 0) listening[i] = now;
          if (!firstReady[i] && sides_[i]->count("Input channel ready peer=") > 0) firstReady[i] = now;
        }
        return allConnected();
      },
      kProgramPatience))
      << "not every pair connected\n"
      << logs();
  const double connectSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  double lastListening = 0;
  for (const auto& at : listening) lastListening = std::max(lastListening, at.value_or(connectSeconds));
  double earliestReady = connectSeconds, latestFirstReady = 0;
  for (const auto& at : firstReady) {
    earliestReady = std::min(earliestReady, at.value_or(connectSeconds));
    latestFirstReady = std::max(latestFirstReady, at.value_or(connectSeconds));
  }
  int closedAfterReady = 0, closedAll = 0;
  for (int i = 0; i < count_; ++i) {
    closedAfterReady += closes(i).afterReady;
    closedAll += closes(i).all;
  }
  std::printf(
      "%d computers: every pair connected %.2f s after the first start (limit %.1f s); the last program "
      "was started after %.2f s and the last control lane listened after %.2f s, so %.2f s after that\n",
      count_, connectSeconds, kConnectLimitSeconds, launchSeconds, lastListening, connectSeconds - lastListening);
  std::printf(
      "  the first control channel was ready after %.2f s, every program had one after %.2f s: every pair "
      "connected %.2f s after the first channel, %.2f s after the last program's first\n",
      earliestReady, latestFirstReady, connectSeconds - earliestReady, connectSeconds - latestFirstReady);
  std::printf(
      "control channels closed on the way: %d after being ready (limit 0), %d dials in all "
      "(those before the other program listened included)\n",
      closedAfterReady, closedAll);
  if (std::getenv("QUANDREL_MESH_SHOW_CLOSES") != nullptr) {
    for (int i = 0; i < count_; ++i) {
      if (closes(i).afterReady == 0) continue;
      std::istringstream lines(sides_[i]->log());
      std::printf("m%d's log:\n", i);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("Advertising") == std::string::npos) std::printf("  %s\n", line.c_str());
      }
    }
  }

  std::this_thread::sleep_for(kSettle);
  const bool agree = cellsAgree();
  std::printf("cells: both ends of every pair mirror each other, none shared: %s%s\n", agree ? "yes" : "no ",
              agree ? "" : cellsAgree().message());

  std::vector<int> pids;
  for (const auto& side : sides_) {
    const auto pid = programPid(*side);
    ASSERT_TRUE(pid) << side->label() << ": its program's process was not found\n" << logs();
    pids.push_back(*pid);
  }
  const int rest = fromEnvironment("QUANDREL_MESH_REST_SECONDS", kDefaultRestSeconds);
  BridgeCounter counter(machines_->bridgeNetwork());
  ASSERT_TRUE(waitUntil([&] { return counter.ok(); }, std::chrono::milliseconds(5000)))
      << "the bridge's datagrams cannot be counted";
  std::vector<Counters> before;
  for (const int pid : pids) before.push_back(read(pid).value_or(Counters{}));
  const auto countedFrom = counter.pairs();
  const long long framesFrom = counter.unicastFrames();
  std::this_thread::sleep_for(std::chrono::seconds(rest));
  const auto countedTo = counter.pairs();
  const long long framesTo = counter.unicastFrames();

  std::printf("at rest for %d s, per program:\n", rest);
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const auto after = read(pids[i]);
    ASSERT_TRUE(after) << "m" << i << "'s program ended while at rest\n" << logs();
    const double seconds = std::chrono::duration<double>(after->at - before[i].at).count();
    std::printf("  m%zu: %.1f wake-ups/s, %.3f %% of a core, %.1f MB resident, %d descriptors, %d threads\n", i,
                static_cast<double>(wakeUps(before[i], *after)) / seconds,
                100.0 * (after->cpuSeconds - before[i].cpuSeconds) / seconds, after->residentMegabytes,
                after->descriptors, after->threads);
  }
  std::vector<std::pair<double, std::string>> rates;
  for (int i = 0; i < count_; ++i) {
    for (int j = i + 1; j < count_; ++j) {
      auto key = std::minmax(testing::BridgedMachines::address(i), testing::BridgedMachines::address(j));
      const std::pair<std::string, std::string> pair{key.first, key.second};
      const long long from = countedFrom.contains(pair) ? countedFrom.at(pair) : 0;
      const long long to = countedTo.contains(pair) ? countedTo.at(pair) : 0;
      rates.emplace_back(static_cast<double>(to - from) / rest, "m" + std::to_string(i) + "-m" + std::to_string(j));
    }
  }
  std::sort(rates.rbegin(), rates.rend());
  double sum = 0;
  for (const auto& [rate, pair] : rates) sum += rate;
  std::printf(
      "datagrams per pair at rest: busiest %s %.2f/s (limit %.0f/s), then %s %.2f/s, %s %.2f/s; "
      "mean %.2f/s over %zu pairs\n",
      rates[0].second.c_str(), rates[0].first, kPairDatagramLimit, rates.size() > 1 ? rates[1].second.c_str() : "-",
      rates.size() > 1 ? rates[1].first : 0.0, rates.size() > 2 ? rates[2].second.c_str() : "-",
      rates.size() > 2 ? rates[2].first : 0.0, sum / static_cast<double>(rates.size()), rates.size());
  std::printf("the bridge carried %.2f unicast IPv4 frames a second at rest (TCP included), all pairs together\n",
              static_cast<double>(framesTo - framesFrom) / rest);
  std::printf("limits met: connected %s, closed %s, cells %s, datagrams %s\n",
              connectSeconds <= kConnectLimitSeconds ? "yes" : "no", closedAfterReady == 0 ? "yes" : "no",
              agree ? "yes" : "no", rates[0].first <= kPairDatagramLimit ? "yes" : "no");
}

}  // namespace
}  // namespace quandrel
