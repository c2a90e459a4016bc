#pragma once

// Daemons that tests start and end by themselves, and the small file and
// waiting helpers their fixtures share.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quandrel::testing {

// Generous: these bound how long a broken build hangs, they time nothing.
inline constexpr std::chrono::milliseconds kDaemonPatience{15000};

inline std::string readTextFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeTextFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
}

// Polls `done` until it holds or the patience runs out; its last answer.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kDaemonPatience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A child process that dies with the test, and is ended and reaped when this
// object goes. Its output goes to `log`, emptied first. With `ownGroup` it
// leads a process group of its own, and ending it ends the whole group: the
// processes it started too (which do not die with the test by themselves).
class ChildProcess {
public:
  ChildProcess() = default;
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log, bool ownGroup = false)
      : ownGroup_(ownGroup) {
    // Emptied here, not in the child, so nobody reads an earlier run's lines.
    writeTextFile(log, "");
    // Everything the child needs is made before fork: only async-signal-safe
    // calls follow it.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string logPath = log.string();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (ownGroup) setpgid(0, 0);
      int out = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
      }
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ChildProcess(ChildProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), ownGroup_(std::exchange(other.ownGroup_, false)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = std::exchange(other.pid_, -1);
      ownGroup_ = std::exchange(other.ownGroup_, false);
    }
    return *this;
  }
  ~ChildProcess() { stop(); }

  pid_t pid() const { return pid_; }

  bool running() const {
    if (pid_ <= 0) return false;
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

  // SIGTERM, then SIGKILL when it has not gone after a while. A group
  // leader's group is sent both, and SIGKILL once more after the leader has
  // gone, for what it left behind.
  void stop() {
    if (pid_ <= 0) return;
    const pid_t target = ownGroup_ ? -pid_ : pid_;
    kill(target, SIGTERM);
    int status = 0;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = waitpid(pid_, &status, WNOHANG) != 0;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!gone || ownGroup_) kill(target, SIGKILL);
    if (!gone) waitpid(pid_, &status, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  bool ownGroup_ = false;
};

}  // namespace quandrel::testing
