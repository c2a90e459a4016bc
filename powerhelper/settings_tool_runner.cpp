#include "powerhelper/settings_tool_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "runtime/argument_vector.h"
#include "runtime/clock.h"
#include "runtime/file_descriptor.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr const char* kEnvironment[] = {"PATH=/usr/bin:/bin", "LC_ALL=C", nullptr};
constexpr const char* kNullDevice = "/dev/null";
constexpr std::string_view kShow = "show";
constexpr std::string_view kShowProperties = "--property=Id,UnitFileState";
constexpr std::string_view kRuntime = "--runtime";
constexpr std::string_view kMask = "mask";
constexpr std::string_view kUnmask = "unmask";
constexpr std::string_view kIdKey = "Id";
constexpr std::string_view kStateKey = "UnitFileState";
constexpr std::string_view kMaskedRuntime = "masked-runtime";
constexpr std::string_view kMasked = "masked";
// How often to look again when the kernel offers no process descriptor.
constexpr int kPollSliceMilliseconds = 10;

int millisecondsUntil(double deadline) {
  double remaining = deadline - uptimeNow();
  if (remaining <= 0) return 0;
  return static_cast<int>(std::ceil(remaining * 1000));
}

// One launched tool: its process, the read end of its standard output and,
// when the kernel offers one, a descriptor that becomes readable at its exit.
class ToolProcess {
public:
  ToolProcess(pid_t pid, int output) : pid_(pid), output_(output) {
    ::fcntl(output_.get(), F_SETFL, ::fcntl(output_.get(), F_GETFL) | O_NONBLOCK);
    exitWatch_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  }

  // Reads output and watches for the exit until `deadline`; the wait status
  // when the tool ended (it is then reaped), nothing when time ran out.
  std::optional<int> collect(double deadline) {
    for (;;) {
      if (auto status = reap(WNOHANG)) {
        drain();
        return status;
      }
      int timeout = millisecondsUntil(deadline);
      if (timeout <= 0) return std::nullopt;
      wait(timeout);
      drain();
    }
  }

  // Ends a tool that overran: SIGTERM, then SIGKILL after `grace` seconds, to
  // its whole process group. Always reaps it.
  void terminate(double grace) {
    signal(SIGTERM);
    double deadline = uptimeNow() + grace;
    for (;;) {
      if (reap(WNOHANG)) return;
      int timeout = millisecondsUntil(deadline);
      if (timeout <= 0) break;
      wait(timeout);
      drain();
    }
    signal(SIGKILL);
    reap(0);
  }

  const std::string& output() const { return text_; }
  bool overflowed() const { return overflowed_; }

private:
  std::optional<int> reap(int flags) {
    int status = 0;
    for (;;) {
      pid_t r = ::waitpid(pid_, &status, flags);
      if (r == pid_) return status;
      if (r < 0 && errno == EINTR) continue;
      return std::nullopt;
    }
  }

  void signal(int number) {
    ::kill(-pid_, number);
    ::kill(pid_, number);
  }

  void wait(int timeout) {
    pollfd fds[2];
    nfds_t count = 0;
    if (output_.get() >= 0) fds[count++] = {output_.get(), POLLIN, 0};
    if (exitWatch_.get() >= 0) {
      fds[count++] = {exitWatch_.get(), POLLIN, 0};
    } else {
      timeout = std::min(timeout, kPollSliceMilliseconds);
    }
    ::poll(fds, count, timeout);
  }

  // Takes what the pipe holds now; keeps at most one byte beyond the limit.
  void drain() {
    char buffer[4096];
    while (output_.get() >= 0) {
      ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
      if (n > 0) {
        std::size_t room = SettingsToolRunner::kMaximumOutput + 1 - std::min(text_.size(), SettingsToolRunner::kMaximumOutput + 1);
        text_.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        if (static_cast<std::size_t>(n) > room || text_.size() > SettingsToolRunner::kMaximumOutput) overflowed_ = true;
      } else if (n == 0) {
        output_.reset();
      } else if (errno != EINTR) {
        return;
      }
    }
  }

  pid_t pid_;
  FileDescriptor output_;
  FileDescriptor exitWatch_;
  std::string text_;
  bool overflowed_ = false;
};

// Launches the tool; its pid and the read end of its standard output.
std::optional<std::pair<pid_t, int>> launch(const std::filesystem::path& tool, const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  FileDescriptor readEnd(pipeEnds[0]);
  FileDescriptor writeEnd(pipeEnds[1]);

  const std::string program = tool.string();
  ArgumentVector argv(program, arguments);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, kNullDevice, O_WRONLY, 0);
  // The tool gets none of the helper's other descriptors (its bus connection).
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The helper blocks its termination signals (its loop takes them from a
  // descriptor); the tool must start with default handling and nothing blocked.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.get(),
                             const_cast<char* const*>(kEnvironment));
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return std::nullopt;
  return std::pair<pid_t, int>{pid, readEnd.release()};
}

bool isSleepTarget(std::string_view unit) {
  return std::ranges::find(SettingsToolRunner::kSleepTargets, unit) != std::end(SettingsToolRunner::kSleepTargets);
}

}  // namespace

SettingsToolRunner::SettingsToolRunner(std::filesystem::path tool, Timing timing)
    : tool_(std::move(tool)), timing_(timing) {}

std::optional<std::string> SettingsToolRunner::command(const std::vector<std::string>& arguments) const {
  double start = uptimeNow();
  auto launched = launch(tool_, arguments);
  if (!launched) return std::nullopt;
  ToolProcess process(launched->first, launched->second);
  auto status = process.collect(start + timing_.exitTimeout);
  if (!status) {
    process.terminate(timing_.terminateGrace);
    return std::nullopt;
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  if (process.overflowed() || !isValidUtf8(process.output())) return std::nullopt;
  return process.output();
}

std::vector<std::string> SettingsToolRunner::readArguments() {
  std::vector<std::string> arguments{std::string(kShow), std::string(kShowProperties)};
  for (auto target : kSleepTargets) arguments.emplace_back(target);
  return arguments;
}

std::vector<std::string> SettingsToolRunner::writeArguments(int value) {
  std::vector<std::string> arguments{std::string(kRuntime), std::string(value == 1 ? kMask : kUnmask)};
  for (auto target : kSleepTargets) arguments.emplace_back(target);
  return arguments;
}

std::optional<int> SettingsToolRunner::read() const {
  auto report = command(readArguments());
  if (!report) return std::nullopt;
  return parseSystem(*report);
}

bool SettingsToolRunner::write(int value) const {
  if (value != 0 && value != 1) return false;
  return command(writeArguments(value)).has_value();
}

std::optional<int> SettingsToolRunner::parseSystem(std::string_view report) {
  std::map<std::string_view, std::string_view> states;
  std::optional<std::string_view> id;
  std::optional<std::string_view> state;
  bool inBlock = false;

  auto finishBlock = [&]() {
    bool ok = true;
    if (inBlock) {
      ok = id && state && isSleepTarget(*id) && states.emplace(*id, *state).second;
    }
    id.reset();
    state.reset();
    inBlock = false;
    return ok;
  };

  while (!report.empty()) {
    std::size_t end = report.find('\n');
    std::string_view line = report.substr(0, end);
    report = end == std::string_view::npos ? std::string_view() : report.substr(end + 1);
    if (line.empty()) {
      if (!finishBlock()) return std::nullopt;
      continue;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    inBlock = true;
    if (key == kIdKey) {
      if (id) return std::nullopt;
      id = value;
    } else if (key == kStateKey) {
      if (state) return std::nullopt;
      state = value;
    }
  }
  if (!finishBlock() || states.size() != std::size(kSleepTargets)) return std::nullopt;

  std::size_t runtimeMasked = 0;
  std::size_t masked = 0;
  for (const auto& [unit, unitState] : states) {
    runtimeMasked += unitState == kMaskedRuntime;
    masked += unitState == kMaskedRuntime || unitState == kMasked;
  }
  if (masked == states.size()) return 1;
  if (runtimeMasked == 0) return 0;
  return std::nullopt;
}

}  // namespace quandrel
