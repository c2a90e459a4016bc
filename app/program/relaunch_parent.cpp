#include "app/program/relaunch_parent.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace quandrel {

namespace {

// A decimal 32-bit signed integer: an optional sign, then digits only.
std::optional<std::int32_t> parseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The executable of `pid` without the " (deleted)" mark of a replaced file.
std::optional<std::string> executableOf(const std::string& procEntry) {
  std::error_code error;
  std::string path = std::filesystem::read_symlink(procEntry, error).string();
  if (error) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace

std::optional<pid_t> relaunchParent(std::span<const std::string> arguments, pid_t self) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != kRelaunchParentArgument) continue;
    if (i + 1 == arguments.size()) return std::nullopt;
    const auto parent = parseInt32(arguments[i + 1]);
    if (!parent || *parent <= 0 || *parent == self) return std::nullopt;
    return static_cast<pid_t>(*parent);
  }
  return std::nullopt;
}

bool runsThisProgram(pid_t pid) {
  const auto theirs = executableOf("/proc/" + std::to_string(pid) + "/exe");
  const auto ours = executableOf("/proc/self/exe");
  return theirs && ours && *theirs == *ours;
}

std::shared_ptr<RelaunchWait> RelaunchWait::start(pid_t parent, Scheduler& clock, Executor& main,
                                                  std::function<bool(pid_t)> stillRunning,
                                                  std::function<void(Outcome)> done) {
  std::shared_ptr<RelaunchWait> wait(
      new RelaunchWait(parent, clock, main, std::move(stillRunning), std::move(done)));
  wait->check(0);
  return wait;
}

RelaunchWait::RelaunchWait(pid_t parent, Scheduler& clock, Executor& main, std::function<bool(pid_t)> stillRunning,
                           std::function<void(Outcome)> done)
    : parent_(parent), clock_(clock), main_(main), stillRunning_(std::move(stillRunning)), done_(std::move(done)) {}

RelaunchWait::~RelaunchWait() {
  if (timer_) timer_->cancel();
}

void RelaunchWait::check(int attempts) {
  timer_.reset();
  if (!stillRunning_(parent_)) return done_(Outcome::parentGone);
  if (attempts >= kMaximumRechecks) return done_(Outcome::gaveUp);
  timer_ = clock_.after(kInterval, [weak = weak_from_this(), attempts, &main = main_] {
    main.async([weak, attempts] {
      if (auto self = weak.lock()) self->check(attempts + 1);
    });
  });
}

}  // namespace quandrel
