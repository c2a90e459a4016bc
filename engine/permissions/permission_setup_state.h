#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// A snapshot of the four grants sharing needs. A plain value: the workspace
// model fills it from the native checks and publishes it.
struct PermissionSetupState {
  // The grants as steps, in the order they are asked for.
  enum class Step { accessibility, inputMonitoring, eventPosting, screenRecording };

  // The process is trusted to control this machine.
  bool accessibility = false;
  // Keyboard events can really be observed.
  bool listening = false;
  // Synthesized events may be posted.
  bool posting = false;
  // Screen capture is allowed and a capture was verified to work.
  bool screenRecording = false;

  // Accessibility, listening and posting: what remote control needs.
  bool controlReady() const { return accessibility && listening && posting; }
  // The step's own flag.
  bool isSatisfied(Step step) const;
  // As isSatisfied, except that the onboarding's accessibility step stands
  // for all three input grants.
  bool isOnboardingStepSatisfied(Step step) const;
  // The first unsatisfied step in Step order; none when every flag is set.
  std::optional<Step> nextStep() const;
  // accessibility until controlReady, then screenRecording until it is
  // granted, then none.
  std::optional<Step> nextOnboardingStep() const;

  friend bool operator==(const PermissionSetupState&, const PermissionSetupState&) = default;
};

// The steps the onboarding screens show.
inline constexpr std::array<PermissionSetupState::Step, 2> kOnboardingSteps{
    PermissionSetupState::Step::accessibility, PermissionSetupState::Step::screenRecording};

// The settings pane anchor of a step ("Privacy_Accessibility", ...): event
// posting shares the accessibility pane.
std::string_view settingsAnchor(PermissionSetupState::Step step);
// The settings address of a step: the security pane prefix and its anchor.
// Always well formed.
std::string settingsURL(PermissionSetupState::Step step);

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::PermissionSetupState::Step> {
  static constexpr std::array<std::pair<PermissionSetupState::Step, std::string_view>, 4> table{{
      {PermissionSetupState::Step::accessibility, "accessibility"},
      {PermissionSetupState::Step::inputMonitoring, "inputMonitoring"},
      {PermissionSetupState::Step::eventPosting, "eventPosting"},
      {PermissionSetupState::Step::screenRecording, "screenRecording"},
  }};
};
