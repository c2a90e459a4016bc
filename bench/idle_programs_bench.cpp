// bench-harness: whole-program
// What two paired, connected programs cost while nobody uses them: each on a
// machine of its own (network namespace, veth link, Avahi daemon, Xvfb
// display, session bus), started and left alone until their lanes are up
// and settled, then watched for a minute. Per program, from /proc:
// - wake-ups a second: the voluntary context switches of all its threads
//   over the minute (a thread that sleeps and is woken again switches once);
//   the involuntary ones, where a running thread is preempted, are printed
//   beside them, as they count the machine's load more than the program;
// - the share of one core it used (user and system time over the minute);
// - its threads at the end, and its resident memory at the end.
// The threads that woke most are listed too, by name, to show where the rest
// of the wake-ups come from.
//
// Printed beside the limits: at most 10 wake-ups a second, 0.1 % of a core,
// fewer than 30 threads, under 100 MB resident.
//
// A still shared window: b (with a window manager and the tests' own
// application) is watched at rest, then with its application's window
// opened in a viewer on a and nothing changing in it, each for the same
// length. What the still window costs b beyond its rest is printed beside
// its limits: at most 10 wake-ups a second and 0.2 % of a core more.
//
// QUANDREL_IDLE_SECONDS sets another length of the watch. Needs root (the
// namespaces) and the desktop tools of scripts/setup; skips elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/paired_programs.h"
#include "tests/e2e/shared_apps_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::ProgramSide;
using testing::waitUntil;

constexpr double kWakeUpsLimit = 10;
constexpr double kCorePercentLimit = 0.1;
constexpr int kThreadsLimit = 30;
constexpr double kResidentMegabytesLimit = 100;
// What a still shared window may add to the sharing program's rest.
constexpr double kStillWindowWakeUpsLimit = 10;
constexpr double kStillWindowCorePercentLimit = 0.2;
constexpr int kDefaultSeconds = 60;
// After both control channels are ready, the other lanes connect and the
// first exchanges (screen environments, catalogues) pass: left out.
constexpr auto kSettle = std::chrono::seconds(10);

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after "`key`:" in a /proc status text; 0 when absent.
long long statusField(const std::string& status, const std::string& key) {
  const auto at = status.find("\n" + key + ":");
  if (at == std::string::npos) return 0;
  return std::atoll(status.c_str() + at + key.size() + 2);
}

// One thread's name and context switches: voluntary (its sleeps) and
// involuntary (preemptions).
struct ThreadSample {
  std::string name;
  long long switches = 0;
  long long preemptions = 0;
};

// What /proc says about one process at one moment.
struct ProcessSample {
  std::chrono::steady_clock::time_point at;
  std::map<int, ThreadSample> threads;
  double cpuSeconds = 0;  // user and system, all threads
  double residentMegabytes = 0;
};

std::optional<ProcessSample> sample(int pid) {
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  ProcessSample taken{.at = std::chrono::steady_clock::now()};
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
    const std::string status = fileText(task.path() / "status");
    if (status.empty()) continue;
    const auto nameEnd = status.find('\n');
    const std::string name = status.substr(6, nameEnd == std::string::npos ? std::string::npos : nameEnd - 6);
    taken.threads[std::atoi(task.path().filename().c_str())] = {name, statusField(status, "voluntary_ctxt_switches"),
                                                                statusField(status, "nonvoluntary_ctxt_switches")};
  }
  if (error || taken.threads.empty()) return std::nullopt;
  // /proc/<pid>/stat: fields 14 and 15 (utime, stime) follow the name in
  // parentheses, which may itself hold spaces.
  const std::string stat = fileText(process / "stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::atoll(field.c_str());
    if (index == 15) {
      stime = std::atoll(field.c_str());
      break;
    }
  }
  taken.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  taken.residentMegabytes = static_cast<double>(statusField(fileText(process / "status"), "VmRSS")) / 1024.0;
  return taken;
}

// The program process of `side`: the one named like the program whose
// environment holds the side's data folder (the side's launcher and session
// only start it).
std::optional<int> programPid(const ProgramSide& side) {
  const std::string marker = "XDG_DATA_HOME=" + side.dataHome().string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    if (fileText(entry.path() / "comm") != std::string(ProgramSide::kProgramName) + "\n") continue;
    std::string environment = fileText(entry.path() / "environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    if (("\n" + environment + "\n").find("\n" + marker + "\n") != std::string::npos) return std::stoi(name);
  }
  return std::nullopt;
}

// Wake-ups a second and the share of a core (per cent) between two samples.
std::pair<double, double> costBetween(const ProcessSample& start, const ProcessSample& end) {
  const double seconds = std::chrono::duration<double>(end.at - start.at).count();
  long long switches = 0;
  for (const auto& [tid, thread] : end.threads) {
    const auto before = start.threads.find(tid);
    switches += thread.switches - (before != start.threads.end() ? before->second.switches : 0);
  }
  return {static_cast<double>(switches) / seconds, 100.0 * (end.cpuSeconds - start.cpuSeconds) / seconds};
}

// The figures of one program between two samples, beside their limits.
bool report(const std::string& label, const ProcessSample& start, const ProcessSample& end) {
  const double seconds = std::chrono::duration<double>(end.at - start.at).count();
  long long switches = 0;
  long long preemptions = 0;
  std::map<std::string, long long> byName;
  for (const auto& [tid, thread] : end.threads) {
    const auto before = start.threads.find(tid);
    const bool old = before != start.threads.end();
    const long long woke = thread.switches - (old ? before->second.switches : 0);
    switches += woke;
    preemptions += thread.preemptions - (old ? before->second.preemptions : 0);
    byName[thread.name] += woke;
  }
  const double wakeUps = static_cast<double>(switches) / seconds;
  const double core = 100.0 * (end.cpuSeconds - start.cpuSeconds) / seconds;
  const int threads = static_cast<int>(end.threads.size());
  std::printf(
      "%s, idle for %.0f s: %.1f wake-ups/s (limit %.0f), %.3f %% of a core (limit %.1f %%), "
      "%d threads (limit < %d), %.1f MB resident (limit < %.0f MB); besides, %.1f preemptions/s\n",
      label.c_str(), seconds, wakeUps, kWakeUpsLimit, core, kCorePercentLimit, threads, kThreadsLimit,
      end.residentMegabytes, kResidentMegabytesLimit, static_cast<double>(preemptions) / seconds);
  std::vector<std::pair<long long, std::string>> busiest;
  for (const auto& [name, woke] : byName) {
    if (woke > 0) busiest.emplace_back(woke, name);
  }
  std::sort(busiest.rbegin(), busiest.rend());
  for (std::size_t i = 0; i < busiest.size() && i < 8; ++i) {
    std::printf("  %-16s %.1f wake-ups/s\n", busiest[i].second.c_str(),
                static_cast<double>(busiest[i].first) / seconds);
  }
  const bool met = wakeUps <= kWakeUpsLimit && core <= kCorePercentLimit && threads < kThreadsLimit &&
                   end.residentMegabytes < kResidentMegabytesLimit;
  std::printf("%s limits met: wake-ups %s, core %s, threads %s, resident %s\n", label.c_str(),
              wakeUps <= kWakeUpsLimit ? "yes" : "no", core <= kCorePercentLimit ? "yes" : "no",
              threads < kThreadsLimit ? "yes" : "no", end.residentMegabytes < kResidentMegabytesLimit ? "yes" : "no");
  return met;
}

// How long each watch lasts.
int watchSeconds() {
  const char* chosen = std::getenv("QUANDREL_IDLE_SECONDS");
  return chosen != nullptr && std::atoi(chosen) > 0 ? std::atoi(chosen) : kDefaultSeconds;
}

class IdlePrograms : public testing::PairedProgramsTest {};

TEST_F(IdlePrograms, TwoConnectedProgramsAtRest) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startPaired(ida, idb));
  std::this_thread::sleep_for(kSettle);
  std::optional<int> pidA, pidB;
  ASSERT_TRUE(
      waitUntil([&] { return (pidA = programPid(*a_)) && (pidB = programPid(*b_)); }, testing::kProgramPatience))
      << "the programs' processes were not found\n"
      << logs();
  const int seconds = watchSeconds();
  const auto startA = sample(*pidA);
  const auto startB = sample(*pidB);
  ASSERT_TRUE(startA && startB) << "the programs' /proc entries cannot be read";
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto endA = sample(*pidA);
  const auto endB = sample(*pidB);
  ASSERT_TRUE(endA && endB) << "a program ended while idle\n" << logs();
  report("a", *startA, *endA);
  report("b", *startB, *endB);
}

class StillSharedWindow : public testing::SharedAppsPrograms {};

TEST_F(StillSharedWindow, AStillWindowSharedFromBCostsBLittleMore) {
  if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startListing(ida, idb));
  std::this_thread::sleep_for(kSettle);
  std::optional<int> pidB;
  ASSERT_TRUE(waitUntil([&] { return (pidB = programPid(*b_)).has_value(); }, testing::kProgramPatience))
      << "b's process was not found\n"
      << logs();
  const int seconds = watchSeconds();
  const auto restStart = sample(*pidB);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto restEnd = sample(*pidB);
  ASSERT_TRUE(restStart && restEnd) << "b's /proc entries cannot be read";
  report("b at rest, its application not shared", *restStart, *restEnd);

  const testing::ShownWindow viewer = openViewer();
  ASSERT_FALSE(HasFailure());
  std::this_thread::sleep_for(kSettle);
  const auto stillStart = sample(*pidB);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto stillEnd = sample(*pidB);
  ASSERT_TRUE(stillStart && stillEnd) << "b ended while sharing\n" << logs();
  ASSERT_TRUE(viewerWindow().has_value()) << "a's viewer went away\n" << logs();
  report("b sharing a still window", *stillStart, *stillEnd);
  const auto [restWakeUps, restCore] = costBetween(*restStart, *restEnd);
  const auto [stillWakeUps, stillCore] = costBetween(*stillStart, *stillEnd);
  std::printf(
      "a still shared window costs b %.1f wake-ups/s more (limit %.0f) and %.3f %% of a core more (limit %.1f %%); "
      "limits met: wake-ups %s, core %s\n",
      stillWakeUps - restWakeUps, kStillWindowWakeUpsLimit, stillCore - restCore, kStillWindowCorePercentLimit,
      stillWakeUps - restWakeUps <= kStillWindowWakeUpsLimit ? "yes" : "no",
      stillCore - restCore <= kStillWindowCorePercentLimit ? "yes" : "no");
  (void)viewer;
}

}  // namespace
}  // namespace quandrel
