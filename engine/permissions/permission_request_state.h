#pragma once

#include <optional>

#include "engine/permissions/permission_setup_state.h"
#include "runtime/uuid.h"

namespace quandrel {

// The one native permission request (or screen verification) that may run
// at a time, identified by a token so that late completions of an ended
// request are recognised and dropped. Token and step are present together
// or absent together. Main queue only.
class PermissionRequestState {
public:
  bool isBusy() const { return token_.has_value(); }
  const std::optional<Uuid>& token() const { return token_; }
  const std::optional<PermissionSetupState::Step>& step() const { return step_; }

  // When idle: a new random token for `step`, now stored. When busy: none,
  // and nothing changes.
  std::optional<Uuid> begin(PermissionSetupState::Step step);
  // Ends the request when `token` is its token (true); otherwise false and
  // nothing changes.
  bool finish(const Uuid& token);
  // Back to idle, whatever runs.
  void cancel();
  // Sharing may start: idle, every grant of `state` present and local
  // network access known to work (`network` true).
  bool canContinue(const PermissionSetupState& state, std::optional<bool> network) const;

  friend bool operator==(const PermissionRequestState&, const PermissionRequestState&) = default;

private:
  std::optional<Uuid> token_;
  std::optional<PermissionSetupState::Step> step_;
};

// The steps for which the system was already asked once: their buttons then
// open the settings pane instead of asking again. Only grows.
class PermissionNavigation {
public:
  // True when the grant is present or the step was already requested.
  bool opensSettings(PermissionSetupState::Step step, bool granted) const {
    return granted || (requested_ & bit(step)) != 0;
  }
  // Called just before the system is asked for `step`.
  void requestedAccess(PermissionSetupState::Step step) { requested_ |= bit(step); }

  friend bool operator==(const PermissionNavigation&, const PermissionNavigation&) = default;

private:
  static unsigned bit(PermissionSetupState::Step step) { return 1u << static_cast<unsigned>(step); }
  unsigned requested_ = 0;
};

}  // namespace quandrel
