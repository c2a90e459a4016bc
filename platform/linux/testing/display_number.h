#pragma once

// A display number for a test's own X server, held until this object goes.
//
// Servers left to pick their own number (-displayfd) take the lowest free
// one, and a server that is just ending frees its number before it has
// removed its socket file: a server starting in that moment takes the same
// number, and the ending one then deletes the newcomer's socket file. So
// tests name their servers' numbers themselves, from a range far above the
// ones servers pick, each held by an advisory lock on a file of its own for
// as long as the test may run a server on it: displays of tests running side
// by side never take each other's number, also while one of them restarts.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quandrel::testing {

class DisplayNumber {
public:
  static constexpr int kFirst = 300;
  static constexpr int kCount = 600;

  DisplayNumber() = default;
  ~DisplayNumber() { release(); }
  DisplayNumber(const DisplayNumber&) = delete;
  DisplayNumber& operator=(const DisplayNumber&) = delete;

  // The `tried`-th number to try, 0 ≤ tried < kCount: every number once,
  // from a place of this process's own, so that tests starting together
  // seldom try the same numbers.
  static int candidate(int tried) {
    const int start = static_cast<int>(::getpid() % kCount);
    return kFirst + (start + tried) % kCount;
  }

  // Takes `number` when no other test holds it and no server uses it; any
  // number held before is released first.
  bool take(int number) {
    release();
    const std::string path = "/tmp/.quandrel-test-display-" + std::to_string(number) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
        std::filesystem::exists(socketPath(number))) {
      ::close(fd);
      return false;
    }
    lock_ = fd;
    number_ = number;
    return true;
  }

  // Takes the first free candidate; false when none is free.
  bool takeAny() {
    for (int tried = 0; tried < kCount; ++tried) {
      if (take(candidate(tried))) return true;
    }
    return false;
  }

  void release() {
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    number_ = -1;
  }

  // The number held, or -1.
  int number() const { return number_; }

  // ":N", as DISPLAY names it. (Appended rather than `":" + ...`, which
  // g++ 12 at -O3 warns about.)
  std::string name() const {
    std::string name(1, ':');
    name += std::to_string(number_);
    return name;
  }

  // Whether a server listens on the number held.
  bool serverListening() const { return number_ >= 0 && std::filesystem::exists(socketPath(number_)); }

private:
  static std::string socketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

  int lock_ = -1;
  int number_ = -1;
};

}  // namespace quandrel::testing
