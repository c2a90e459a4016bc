#include "engine/permissions/permission_setup_state.h"

#include "engine/permissions/settings_panes.h"

namespace quandrel {

namespace {

using settings_panes::kSecurity;

}  // namespace

bool PermissionSetupState::isSatisfied(Step step) const {
  switch (step) {
    case Step::accessibility: return accessibility;
    case Step::inputMonitoring: return listening;
    case Step::eventPosting: return posting;
    case Step::screenRecording: return screenRecording;
  }
  return false;
}

bool PermissionSetupState::isOnboardingStepSatisfied(Step step) const {
  if (step == Step::accessibility) return controlReady();
  return isSatisfied(step);
}

std::optional<PermissionSetupState::Step> PermissionSetupState::nextStep() const {
  for (auto step : json::allCases<Step>()) {
    if (!isSatisfied(step)) return step;
  }
  return std::nullopt;
}

std::optional<PermissionSetupState::Step> PermissionSetupState::nextOnboardingStep() const {
  if (!controlReady()) return Step::accessibility;
  if (!screenRecording) return Step::screenRecording;
  return std::nullopt;
}

std::string_view settingsAnchor(PermissionSetupState::Step step) {
  switch (step) {
    case PermissionSetupState::Step::accessibility:
    case PermissionSetupState::Step::eventPosting: return "Privacy_Accessibility";
    case PermissionSetupState::Step::inputMonitoring: return "Privacy_ListenEvent";
    case PermissionSetupState::Step::screenRecording: return "Privacy_ScreenCapture";
  }
  return "Privacy_Accessibility";
}

std::string settingsURL(PermissionSetupState::Step step) {
  std::string url(kSecurity);
  url.append(settingsAnchor(step));
  return url;
}

}  // namespace quandrel
