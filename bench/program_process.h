#pragma once

// The process of a whole-program benchmark's side as /proc shows it: found
// by the side's data folder, and sampled (its threads' context switches, its
// CPU time, its resident memory) so that a stretch of work can be measured
// between two samples.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "tests/e2e/program_side.h"

namespace quandrel::bench {

inline std::string procText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after "`key`:" in a /proc status text; 0 when absent.
inline long long procStatusField(const std::string& status, const std::string& key) {
  const auto at = status.find("\n" + key + ":");
  if (at == std::string::npos) return 0;
  return std::atoll(status.c_str() + at + key.size() + 2);
}

// One thread's name and context switches: voluntary (its sleeps: each is a
// wake-up later) and involuntary (preemptions).
struct ThreadSample {
  std::string name;
  long long switches = 0;
  long long preemptions = 0;
  double cpuSeconds = 0;  // user and system
};

// What /proc says about one process at one moment.
struct ProcessSample {
  std::chrono::steady_clock::time_point at;
  std::map<int, ThreadSample> threads;
  double cpuSeconds = 0;  // user and system, all threads, those ended included
  double residentMegabytes = 0;

  // Voluntary switches of the threads since `start` (a thread that ended
  // meanwhile is left out).
  long long wakeUpsSince(const ProcessSample& start) const {
    long long woke = 0;
    for (const auto& [tid, thread] : threads) {
      const auto before = start.threads.find(tid);
      woke += thread.switches - (before != start.threads.end() ? before->second.switches : 0);
    }
    return woke;
  }
  // The same, of the threads named `name` only.
  long long wakeUpsSince(const ProcessSample& start, const std::string& name) const {
    long long woke = 0;
    for (const auto& [tid, thread] : threads) {
      if (thread.name != name) continue;
      const auto before = start.threads.find(tid);
      woke += thread.switches - (before != start.threads.end() ? before->second.switches : 0);
    }
    return woke;
  }
};

// User and system seconds in a /proc stat text (fields 14 and 15, after the
// name in parentheses, which may itself hold spaces); 0 when unreadable.
inline double statCpuSeconds(const std::string& stat) {
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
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
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline std::optional<ProcessSample> sampleProcess(int pid) {
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  ProcessSample taken{.at = std::chrono::steady_clock::now()};
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
    const std::string status = procText(task.path() / "status");
    if (status.empty()) continue;
    const auto nameEnd = status.find('\n');
    const std::string name = status.substr(6, nameEnd == std::string::npos ? std::string::npos : nameEnd - 6);
    taken.threads[std::atoi(task.path().filename().c_str())] = {
        name, procStatusField(status, "voluntary_ctxt_switches"), procStatusField(status, "nonvoluntary_ctxt_switches"),
        statCpuSeconds(procText(task.path() / "stat"))};
  }
  if (error || taken.threads.empty()) return std::nullopt;
  const std::string stat = procText(process / "stat");
  if (stat.rfind(')') == std::string::npos) return std::nullopt;
  taken.cpuSeconds = statCpuSeconds(stat);
  taken.residentMegabytes = static_cast<double>(procStatusField(procText(process / "status"), "VmRSS")) / 1024.0;
  return taken;
}

// The program process of `side`: the one named like the program whose
// environment holds the side's data folder (the side's launcher and session
// only start it).
inline std::optional<int> programPid(const testing::ProgramSide& side) {
  const std::string marker = "XDG_DATA_HOME=" + side.dataHome().string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    if (procText(entry.path() / "comm") != std::string(testing::ProgramSide::kProgramName) + "\n") continue;
    std::string environment = procText(entry.path() / "environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    if (("\n" + environment + "\n").find("\n" + marker + "\n") != std::string::npos) return std::stoi(name);
  }
  return std::nullopt;
}

}  // namespace quandrel::bench
