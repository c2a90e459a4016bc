#include "platform/linux/child_processes_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/argument_vector.h"
#include "runtime/clock.h"
#include "runtime/file_descriptor.h"

extern char** environ;

namespace quandrel::platform {

namespace {

constexpr const char* kNullDevice = "/dev/null";
// How often a child without a process descriptor is looked at.
constexpr int kPollSliceMilliseconds = 50;

}  // namespace

struct ChildProcessesPosix::Watcher {
  struct Child {
    pid_t pid = 0;
    FileDescriptor exitWatch;  // pidfd, or empty
    std::optional<double> killAt;
    std::function<void(int)> onExit;
    std::shared_ptr<std::atomic<bool>> running;
  };

  Executor& queue;
  FileDescriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::mutex mutex;
  std::vector<Child> children;
  bool stopping = false;
  // Started with the first child: a program that launches none keeps no
  // thread waiting for them.
  std::once_flag started;
  std::thread thread;

  explicit Watcher(Executor& queue) : queue(queue) {}

  ~Watcher() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    poke();
    if (thread.joinable()) thread.join();
    for (auto& child : children) {
      ::kill(child.pid, SIGKILL);
      int status = 0;
      while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
      }
      child.running->store(false);
    }
  }

  void poke() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
  }

  void add(Child child) {
    {
      std::lock_guard lock(mutex);
      children.push_back(std::move(child));
    }
    std::call_once(started, [this] { thread = std::thread([this] { run(); }); });
    poke();
  }

  void terminate(pid_t pid, double grace) {
    {
      std::lock_guard lock(mutex);
      for (auto& child : children) {
        if (child.pid != pid) continue;
        ::kill(pid, SIGTERM);
        double at = uptimeNow() + std::max(0.0, grace);
        if (!child.killAt || at < *child.killAt) child.killAt = at;
      }
    }
    poke();
  }

  // Reaps every child that ended and kills those whose grace ran out; the
  // poll timeout until the next thing to do.
  int sweep() {
    std::vector<std::pair<std::function<void(int)>, int>> ended;
    int timeout = -1;
    {
      std::lock_guard lock(mutex);
      double now = uptimeNow();
      for (auto it = children.begin(); it != children.end();) {
        int status = 0;
        pid_t reaped = ::waitpid(it->pid, &status, WNOHANG);
        if (reaped == it->pid || (reaped < 0 && errno == ECHILD)) {
          it->running->store(false);
          ended.emplace_back(std::move(it->onExit), status);
          it = children.erase(it);
          continue;
        }
        if (it->killAt && *it->killAt <= now) {
          ::kill(it->pid, SIGKILL);
          it->killAt.reset();
        }
        if (it->killAt) {
          int until = static_cast<int>(std::ceil((*it->killAt - now) * 1000));
          timeout = timeout < 0 ? until : std::min(timeout, until);
        }
        if (!it->exitWatch) timeout = timeout < 0 ? kPollSliceMilliseconds : std::min(timeout, kPollSliceMilliseconds);
        ++it;
      }
    }
    for (auto& [onExit, status] : ended) {
      if (onExit) queue.async([onExit = std::move(onExit), status] { onExit(status); });
    }
    return timeout;
  }

  void run() {
    for (;;) {
      int timeout = sweep();
      std::vector<pollfd> fds{{wake.get(), POLLIN, 0}};
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        for (const auto& child : children) {
          if (child.exitWatch) fds.push_back({child.exitWatch.get(), POLLIN, 0});
        }
      }
      int result = ::poll(fds.data(), fds.size(), timeout);
      if (result > 0 && fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(wake.get(), &count, sizeof count);
      }
    }
  }
};

namespace {

class ChildProcessPosix final : public ChildProcess {
public:
  ChildProcessPosix(pid_t pid, std::shared_ptr<std::atomic<bool>> running,
                    std::weak_ptr<ChildProcessesPosix::Watcher> watcher)
      : pid_(pid), running_(std::move(running)), watcher_(std::move(watcher)) {}

  std::int32_t pid() const override { return pid_; }
  bool running() const override { return running_->load(); }
  void terminate(double grace) override {
    if (!running()) return;
    if (auto watcher = watcher_.lock()) watcher->terminate(pid_, grace);
  }

private:
  pid_t pid_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::weak_ptr<ChildProcessesPosix::Watcher> watcher_;
};

// posix_spawn with the child's two standard descriptors, standard error, no
// other descriptor, and a clean signal state; the pid or the error number.
std::expected<pid_t, int> spawn(const ChildProcesses::Launch& launch) {
  ArgumentVector argv(launch.program, launch.arguments);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (launch.standardInput >= 0) {
    posix_spawn_file_actions_adddup2(&actions, launch.standardInput, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
  }
  if (launch.standardOutput >= 0) {
    posix_spawn_file_actions_adddup2(&actions, launch.standardOutput, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, kNullDevice, O_WRONLY, 0);
  }
  // Whatever else is open here, close-on-exec or not (a library's, or one
  // another thread opens in this moment), stays here.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int result = ::posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return std::unexpected(result);
  return pid;
}

}  // namespace

ChildProcessesPosix::ChildProcessesPosix(Executor& queue) : watcher_(std::make_shared<Watcher>(queue)) {}

ChildProcessesPosix::~ChildProcessesPosix() = default;

Created<ChildProcess> ChildProcessesPosix::launch(Launch launch) {
  if (launch.program.empty() || launch.program.front() != '/') {
    return std::unexpected(PlatformError::failed("program path is not absolute"));
  }
  auto pid = spawn(launch);
  if (!pid) return std::unexpected(PlatformError::failed(std::string("posix_spawn: ") + std::strerror(pid.error())));
  auto running = std::make_shared<std::atomic<bool>>(true);
  Watcher::Child child;
  child.pid = *pid;
  child.exitWatch.reset(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
  child.onExit = std::move(launch.onExit);
  child.running = running;
  watcher_->add(std::move(child));
  return std::make_unique<ChildProcessPosix>(*pid, std::move(running), watcher_);
}

}  // namespace quandrel::platform
