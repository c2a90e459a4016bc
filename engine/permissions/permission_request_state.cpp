#include "engine/permissions/permission_request_state.h"

namespace quandrel {

std::optional<Uuid> PermissionRequestState::begin(PermissionSetupState::Step step) {
  if (isBusy()) return std::nullopt;
  token_ = Uuid::random();
  step_ = step;
  return token_;
}

bool PermissionRequestState::finish(const Uuid& token) {
  if (token_ != token) return false;
  cancel();
  return true;
}

void PermissionRequestState::cancel() {
  token_.reset();
  step_.reset();
}

bool PermissionRequestState::canContinue(const PermissionSetupState& state, std::optional<bool> network) const {
  return !isBusy() && state.controlReady() && state.screenRecording && network == true;
}

}  // namespace quandrel
