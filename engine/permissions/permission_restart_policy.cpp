#include "engine/permissions/permission_restart_policy.h"

#include <cmath>

namespace quandrel {

PermissionRestartPolicy PermissionRestartPolicy::attempted(bool all) {
  if (!all) return PermissionRestartPolicy();
  return PermissionRestartPolicy({Reason::accessibility, Reason::screenRecording});
}

std::optional<PermissionRestartPolicy::Reason> PermissionRestartPolicy::reason(const PermissionSetupState& state,
                                                                               bool screenGranted, bool screenVerified,
                                                                               bool screenCheckFinished) {
  if (state.accessibility && !(state.listening && state.posting)) return Reason::accessibility;
  if (screenCheckFinished && screenGranted != screenVerified) return Reason::screenRecording;
  return std::nullopt;
}

bool PermissionRestartPolicy::claim(std::optional<Reason> reason, bool eligible, double now) {
  if (!reason || !eligible || attemptedReasons_.contains(*reason) || !std::isfinite(now)) {
    pending_.reset();
    return false;
  }
  if (pending_ == reason) {
    if (now - since_ < kConfirmationDelay) return false;
    attemptedReasons_.insert(*reason);
    pending_.reset();
    return true;
  }
  pending_ = reason;
  since_ = now;
  return false;
}

}  // namespace quandrel
