#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/wire/records/screen_environment.h"
#include "runtime/json.h"

namespace quandrel {

// Whether a peer's owner seems to be near it, from Bluetooth proximity.
enum class ProximityState { unknown, nearby, away };

// Whether and when a controlled peer's screen is shown on this machine.
// JSON: its raw text; any other text fails the reading of the record holding it.
enum class ScreenHandoffMode { off, on, whenAway, whenLidClosed, whenAwayOrLidClosed };

// The lid condition of a peer's report: present, version 1, and the lid
// closed, or no lid and no online display.
inline bool lidConditionHolds(const std::optional<ScreenEnvironment>& environment) {
  return environment && environment->requiresRemoteScreen() == true;
}

// Whether `mode` wants the peer's screen shown, given its latest report (absent
// when none is known) and its proximity. Only `away` counts as away.
inline bool shouldShow(ScreenHandoffMode mode, const std::optional<ScreenEnvironment>& environment,
                       ProximityState proximity) {
  const bool away = proximity == ProximityState::away;
  switch (mode) {
    case ScreenHandoffMode::off: return false;
    case ScreenHandoffMode::on: return true;
    case ScreenHandoffMode::whenAway: return away;
    case ScreenHandoffMode::whenLidClosed: return lidConditionHolds(environment);
    case ScreenHandoffMode::whenAwayOrLidClosed: return away || lidConditionHolds(environment);
  }
  return false;
}

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::ScreenHandoffMode> {
  static constexpr std::array<std::pair<ScreenHandoffMode, std::string_view>, 5> table{{
      {ScreenHandoffMode::off, "off"},
      {ScreenHandoffMode::on, "on"},
      {ScreenHandoffMode::whenAway, "whenAway"},
      {ScreenHandoffMode::whenLidClosed, "whenLidClosed"},
      {ScreenHandoffMode::whenAwayOrLidClosed, "whenAwayOrLidClosed"},
  }};
};

template <>
struct quandrel::json::EnumStrings<quandrel::ProximityState> {
  static constexpr std::array<std::pair<ProximityState, std::string_view>, 3> table{{
      {ProximityState::unknown, "unknown"},
      {ProximityState::nearby, "nearby"},
      {ProximityState::away, "away"},
  }};
};
