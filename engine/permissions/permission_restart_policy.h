#pragma once

#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "engine/permissions/permission_setup_state.h"
#include "runtime/json.h"

namespace quandrel {

// Decides when a grant the running process cannot use calls for a relaunch,
// and makes sure each reason causes at most one. A plain value owned by the
// workspace model; main queue only.
class PermissionRestartPolicy {
public:
  enum class Reason {
    // Accessibility is trusted but listening or posting is still not effective.
    accessibility,
    // The system's screen-capture answer and a real capture disagree.
    screenRecording,
  };
  // Two evaluations with the same reason at least this far apart (seconds
  // of uptime) start a relaunch.
  static constexpr double kConfirmationDelay = 0.8;

  explicit PermissionRestartPolicy(std::set<Reason> attemptedReasons = {})
      : attemptedReasons_(std::move(attemptedReasons)) {}
  // true: every reason counts as attempted; false: none.
  static PermissionRestartPolicy attempted(bool all);

  const std::set<Reason>& attemptedReasons() const { return attemptedReasons_; }
  bool attempted() const { return !attemptedReasons_.empty(); }

  // The reason the current grants call for: accessibility while trusted
  // without both listening and posting; else screenRecording when a finished
  // check (`screenCheckFinished`) disagrees with the system's answer
  // (`screenGranted` != `screenVerified`); else none.
  static std::optional<Reason> reason(const PermissionSetupState& state, bool screenGranted, bool screenVerified,
                                      bool screenCheckFinished);

  // True exactly when a relaunch for `reason` must start now: the same
  // reason was seen, eligible, on an earlier evaluation at least
  // kConfirmationDelay before `now` (uptime seconds) with nothing else in
  // between, and it was never attempted. The reason is then recorded as
  // attempted. No reason, no eligibility, an attempted reason or a
  // non-finite `now` clears what was pending.
  bool claim(std::optional<Reason> reason, bool eligible, double now);

private:
  std::set<Reason> attemptedReasons_;
  std::optional<Reason> pending_;
  double since_ = 0;
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::PermissionRestartPolicy::Reason> {
  static constexpr std::array<std::pair<PermissionRestartPolicy::Reason, std::string_view>, 2> table{{
      {PermissionRestartPolicy::Reason::accessibility, "accessibility"},
      {PermissionRestartPolicy::Reason::screenRecording, "screenRecording"},
  }};
};
