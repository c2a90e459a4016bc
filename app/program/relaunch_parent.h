#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/executor.h"
#include "runtime/scheduler.h"
#include "runtime/work_item.h"

namespace quandrel {

// "--permission-relaunch-parent <pid>": this instance replaces the running
// instance <pid> (a relaunch that applies a new grant) and starts once it
// has gone.
inline constexpr std::string_view kRelaunchParentArgument = "--permission-relaunch-parent";

// The instance to wait for. Only the first kRelaunchParentArgument counts;
// nothing when it is missing or last, or the argument after it is not a
// decimal 32-bit signed integer (an optional "+" or "-", at least one digit,
// nothing else, no overflow), or the number is not positive or is `self`.
std::optional<pid_t> relaunchParent(std::span<const std::string> arguments, pid_t self);

// Whether process `pid` runs this program: its executable is the one this
// process runs. False once it has gone (a zombie has no executable) and when
// its executable cannot be read (another user's process).
bool runsThisProgram(pid_t pid);

// Waits for the replaced instance to go: checks at once, then again every
// kInterval seconds, and reports `parentGone` as soon as `stillRunning`
// answers false, or `gaveUp` when the check after kMaximumRechecks re-checks
// still finds it (about 10 s).
//
// Threads: `start` and every check run on `main`; the clock's timers may fire
// anywhere and are carried to `main`. `done` runs once, on `main`. Destroying
// the wait cancels it (nothing is reported then); `clock` and `main` must
// outlive it.
class RelaunchWait : public std::enable_shared_from_this<RelaunchWait> {
public:
  static constexpr double kInterval = 0.1;
  static constexpr int kMaximumRechecks = 100;

  enum class Outcome { parentGone, gaveUp };

  static std::shared_ptr<RelaunchWait> start(pid_t parent, Scheduler& clock, Executor& main,
                                             std::function<bool(pid_t)> stillRunning,
                                             std::function<void(Outcome)> done);
  ~RelaunchWait();
  RelaunchWait(const RelaunchWait&) = delete;
  RelaunchWait& operator=(const RelaunchWait&) = delete;

private:
  RelaunchWait(pid_t parent, Scheduler& clock, Executor& main, std::function<bool(pid_t)> stillRunning,
               std::function<void(Outcome)> done);
  void check(int attempts);

  const pid_t parent_;
  Scheduler& clock_;
  Executor& main_;
  std::function<bool(pid_t)> stillRunning_;
  std::function<void(Outcome)> done_;
  std::shared_ptr<WorkItem> timer_;
};

}  // namespace quandrel
