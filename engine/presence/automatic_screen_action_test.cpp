#include "engine/presence/automatic_screen_action.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Lid = ScreenEnvironment::Lid;
using Mode = ScreenHandoffMode;
using Action = AutomaticScreenAction;

ScreenEnvironment report(Lid lid, std::optional<bool> hasOnlineDisplay = std::nullopt, std::int64_t version = 1) {
  ScreenEnvironment environment(lid, hasOnlineDisplay);
  environment.version = version;
  return environment;
}

TEST(ScreenHandoffModes, PredicatesFollowWhatEachModeWatches) {
  const struct {
    Mode mode;
    bool proximity, environment, automatic;
  } cases[] = {
      {Mode::off, false, false, false},
      {Mode::on, false, false, false},
      {Mode::whenAway, true, false, true},
      {Mode::whenLidClosed, false, true, true},
      {Mode::whenAwayOrLidClosed, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usesProximity(c.mode), c.proximity);
    EXPECT_EQ(usesScreenEnvironment(c.mode), c.environment);
    EXPECT_EQ(isAutomatic(c.mode), c.automatic);
  }
}

TEST(ScreenHandoffModes, TheLidlessWordingFollowsAnyReportWithoutALid) {
  const struct {
    Mode mode;
    std::optional<ScreenEnvironment> environment;
    std::string_view label;
  } cases[] = {
      {Mode::whenLidClosed, std::nullopt, "When lid closed"},
      {Mode::whenLidClosed, report(Lid::closed), "When lid closed"},
      {Mode::whenLidClosed, report(Lid::notPresent), "When display disconnected"},
      {Mode::whenLidClosed, report(Lid::notPresent, true, 2), "When display disconnected"},
      {Mode::whenAwayOrLidClosed, report(Lid::notPresent), "When away or display disconnected"},
      {Mode::whenAwayOrLidClosed, std::nullopt, "When away or lid closed"},
      {Mode::whenAway, report(Lid::notPresent), "When away (Bluetooth)"},
      {Mode::off, report(Lid::notPresent), "Off"},
      {Mode::on, std::nullopt, "On"},
  };
  for (const auto& c : cases) EXPECT_EQ(label(c.mode, c.environment), c.label);
}

TEST(AutomaticScreenAction, NothingChangesUnlessControllingWithoutAShortcutOverride) {
  for (const bool showing : {false, true}) {
    for (const bool available : {false, true}) {
      AutomaticScreenInputs in{.mode = Mode::on, .showing = showing, .available = available};
      EXPECT_EQ(resolveAutomaticScreen(in), Action::unchanged);
      in.controlling = true;
      in.shortcutOverride = true;
      EXPECT_EQ(resolveAutomaticScreen(in), Action::unchanged);
    }
  }
}

TEST(AutomaticScreenAction, ShowsWhatTheModeWantsWhileAvailableAndHidesOtherwise) {
  const struct {
    Mode mode;
    std::optional<ScreenEnvironment> environment;
    ProximityState proximity;
    bool available, showing;
    Action action;
  } cases[] = {
      {Mode::on, std::nullopt, ProximityState::unknown, true, false, Action::show},
      {Mode::on, std::nullopt, ProximityState::unknown, true, true, Action::unchanged},
      {Mode::on, std::nullopt, ProximityState::unknown, false, true, Action::hide},
      {Mode::off, std::nullopt, ProximityState::away, true, true, Action::hide},
      {Mode::off, std::nullopt, ProximityState::away, true, false, Action::unchanged},
      {Mode::whenAway, std::nullopt, ProximityState::unknown, true, false, Action::unchanged},
      {Mode::whenAway, std::nullopt, ProximityState::away, true, false, Action::show},
      {Mode::whenAway, std::nullopt, ProximityState::nearby, true, true, Action::hide},
      {Mode::whenLidClosed, std::nullopt, ProximityState::away, true, false, Action::unchanged},
      {Mode::whenLidClosed, report(Lid::closed, std::nullopt, 2), ProximityState::away, true, false,
       Action::unchanged},
      {Mode::whenLidClosed, report(Lid::closed), ProximityState::unknown, true, false, Action::show},
      {Mode::whenLidClosed, report(Lid::notPresent, false), ProximityState::unknown, true, false, Action::show},
      {Mode::whenLidClosed, report(Lid::notPresent), ProximityState::unknown, true, false, Action::unchanged},
      {Mode::whenAwayOrLidClosed, std::nullopt, ProximityState::away, true, false, Action::show},
      {Mode::whenAwayOrLidClosed, report(Lid::open, true), ProximityState::nearby, true, true, Action::hide},
      {Mode::whenAwayOrLidClosed, report(Lid::closed), ProximityState::nearby, false, false, Action::unchanged},
  };
  for (const auto& c : cases) {
    const AutomaticScreenInputs in{.mode = c.mode,
                                   .environment = c.environment,
                                   .proximity = c.proximity,
                                   .controlling = true,
                                   .showing = c.showing,
                                   .available = c.available};
    EXPECT_EQ(resolveAutomaticScreen(in), c.action)
        << "mode " << static_cast<int>(c.mode) << " available " << c.available << " showing " << c.showing;
  }
}

}  // namespace
}  // namespace quandrel
