#pragma once

// What another process holds open, read from /proc: for checks that a
// process started by the program holds none of the program's descriptors.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace quandrel::testing {

// Each open descriptor of process `pid` by number, with what it is:
// "socket:[123]", "pipe:[45]", "anon_inode:[eventfd]" or a path.
inline std::map<int, std::string> descriptorsOf(pid_t pid) {
  std::map<int, std::string> held;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable) held[std::stoi(name)] = target.string();
  }
  return held;
}

// A socket or pipe, which its text names by its kernel object, so two
// processes showing the same text hold the same one.
inline bool namesKernelObject(const std::string& target) {
  return target.starts_with("socket:[") || target.starts_with("pipe:[");
}

// Whether descriptor `fd` of process `pid` is close-on-exec.
inline bool isCloseOnExec(pid_t pid, int fd) {
  std::ifstream info(std::filesystem::path("/proc") / std::to_string(pid) / "fdinfo" / std::to_string(fd));
  std::string key;
  std::string value;
  while (info >> key >> value) {
    if (key == "flags:") return (std::stoul(value, nullptr, 8) & 02000000) != 0;
  }
  return false;
}

// The parent of process `pid`; 0 when it cannot be read.
inline pid_t parentOf(pid_t pid) {
  std::ifstream stat(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  std::string line;
  std::getline(stat, line);
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

}  // namespace quandrel::testing
