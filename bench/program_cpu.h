#pragma once

// The CPU time a program of a whole-program benchmark's side has used, read
// from /proc: what the benchmarks print per second of a measured stretch.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/e2e/program_side.h"

namespace quandrel::bench {

// CPU seconds (user and system) a /proc stat file counts; nothing once its
// process or thread has gone.
inline std::optional<double> statCpuSeconds(const std::filesystem::path& file) {
  std::ifstream stat(file);
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
    if (index == 15) break;
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds (user and system) used so far by process `pid`; nothing once
// it has gone.
inline std::optional<double> processCpuSeconds(pid_t pid) {
  return statCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

// The same of the process's main thread alone (where a program's main queue
// runs).
inline std::optional<double> mainThreadCpuSeconds(pid_t pid) {
  const std::string id = std::to_string(pid);
  return statCpuSeconds("/proc/" + id + "/task/" + id + "/stat");
}

// CPU seconds (user and system) used so far by the side's process named
// `program` (its /proc comm): the one whose environment names the side's
// display. Nothing while there is none.
inline std::optional<double> programCpuSeconds(const testing::ProgramSide& side,
                                               std::string_view program = testing::ProgramSide::kProgramName) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!(comm >> name) || name != program) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    const std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    if (variables.find("DISPLAY=" + side.display() + '\0') == std::string::npos) continue;
    pid_t pid = 0;
    if (!(std::istringstream(entry.path().filename().string()) >> pid)) continue;
    return processCpuSeconds(pid);
  }
  return std::nullopt;
}

}  // namespace quandrel::bench
