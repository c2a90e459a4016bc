#pragma once

// The screen hand-off modes' predicates and labels, and the rule that turns
// a mode, a controlled peer's latest report and proximity and the current
// viewing state into an action. Pure: no state, no side effects.

#include <optional>
#include <string_view>

#include "engine/wire/records/screen_environment.h"
#include "engine/wire/records/screen_handoff_mode.h"

namespace quandrel {

// The modes in the order a person is offered them.
inline constexpr ScreenHandoffMode kScreenHandoffModes[] = {
    ScreenHandoffMode::off, ScreenHandoffMode::on, ScreenHandoffMode::whenAway, ScreenHandoffMode::whenLidClosed,
    ScreenHandoffMode::whenAwayOrLidClosed};

// The mode needs the Bluetooth near/away estimate of the peer.
constexpr bool usesProximity(ScreenHandoffMode mode) {
  return mode == ScreenHandoffMode::whenAway || mode == ScreenHandoffMode::whenAwayOrLidClosed;
}

// The mode needs the peer's screen environment reports.
constexpr bool usesScreenEnvironment(ScreenHandoffMode mode) {
  return mode == ScreenHandoffMode::whenLidClosed || mode == ScreenHandoffMode::whenAwayOrLidClosed;
}

constexpr bool isAutomatic(ScreenHandoffMode mode) {
  return mode != ScreenHandoffMode::off && mode != ScreenHandoffMode::on;
}

// The English label of `mode`, also the key of its localised text. A peer
// whose latest report says it has no lid (of any version) gets the display
// wording.
constexpr std::string_view label(ScreenHandoffMode mode, const std::optional<ScreenEnvironment>& environment) {
  const bool lidless = environment && environment->lid == ScreenEnvironment::Lid::notPresent;
  switch (mode) {
    case ScreenHandoffMode::off: return "Off";
    case ScreenHandoffMode::on: return "On";
    case ScreenHandoffMode::whenAway: return "When away (Bluetooth)";
    case ScreenHandoffMode::whenLidClosed: return lidless ? "When display disconnected" : "When lid closed";
    case ScreenHandoffMode::whenAwayOrLidClosed:
      return lidless ? "When away or display disconnected" : "When away or lid closed";
  }
  return {};
}

// What to do with a controlled peer's screen.
enum class AutomaticScreenAction { unchanged, show, hide };

// The inputs the caller decides: `controlling` (this machine controls the
// peer now), `shortcutOverride` (the desktop shortcut governs the peer's
// screen), `showing` (the peer's screen is shown now) and `available` (the
// peer is connected and lets this machine view its screen).
struct AutomaticScreenInputs {
  ScreenHandoffMode mode = ScreenHandoffMode::off;
  std::optional<ScreenEnvironment> environment;
  ProximityState proximity = ProximityState::unknown;
  bool controlling = false;
  bool shortcutOverride = false;
  bool showing = false;
  bool available = false;
};

// Nothing changes unless this machine controls the peer without a shortcut
// override; then the screen is shown while it is available and the mode
// wants it, and hidden otherwise. The mode's being automatic plays no
// part: `off` hides a shown screen, `on` shows an available one.
inline AutomaticScreenAction resolveAutomaticScreen(const AutomaticScreenInputs& in) {
  if (!in.controlling || in.shortcutOverride) return AutomaticScreenAction::unchanged;
  if (in.available && shouldShow(in.mode, in.environment, in.proximity)) {
    return in.showing ? AutomaticScreenAction::unchanged : AutomaticScreenAction::show;
  }
  return in.showing ? AutomaticScreenAction::hide : AutomaticScreenAction::unchanged;
}

}  // namespace quandrel
