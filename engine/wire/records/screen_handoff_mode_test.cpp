#include "engine/wire/records/screen_handoff_mode.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Lid = ScreenEnvironment::Lid;

TEST(ScreenHandoffMode, ShouldShowFollowsProximityAndTheLidCondition) {
  const std::optional<ScreenEnvironment> none;
  const std::optional<ScreenEnvironment> closed = ScreenEnvironment(Lid::closed);
  const std::optional<ScreenEnvironment> open = ScreenEnvironment(Lid::open);
  const std::optional<ScreenEnvironment> noLidDark = ScreenEnvironment(Lid::notPresent, false);
  const std::optional<ScreenEnvironment> noLidUnknownDisplay = ScreenEnvironment(Lid::notPresent);
  ScreenEnvironment otherVersion(Lid::closed);
  otherVersion.version = 2;

  using M = ScreenHandoffMode;
  using P = ProximityState;
  struct Case {
    M mode;
    std::optional<ScreenEnvironment> environment;
    P proximity;
    bool shows;
  };
  const Case cases[] = {
      {M::off, closed, P::away, false},
      {M::on, none, P::nearby, true},
      {M::whenAway, none, P::away, true},
      {M::whenAway, closed, P::unknown, false},
      {M::whenAway, closed, P::nearby, false},
      {M::whenLidClosed, closed, P::nearby, true},
      {M::whenLidClosed, open, P::away, false},
      {M::whenLidClosed, noLidDark, P::unknown, true},
      {M::whenLidClosed, noLidUnknownDisplay, P::unknown, false},
      {M::whenLidClosed, otherVersion, P::unknown, false},
      {M::whenLidClosed, none, P::away, false},
      {M::whenAwayOrLidClosed, open, P::away, true},
      {M::whenAwayOrLidClosed, closed, P::nearby, true},
      {M::whenAwayOrLidClosed, open, P::unknown, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shouldShow(c.mode, c.environment, c.proximity), c.shows)
        << json::enumToString(c.mode) << " " << json::enumToString(c.proximity);
}

TEST(ScreenHandoffMode, JsonIsTheExactRawText) {
  EXPECT_EQ(json::decode<ScreenHandoffMode>("whenAwayOrLidClosed"), ScreenHandoffMode::whenAwayOrLidClosed);
  EXPECT_THROW(json::decode<ScreenHandoffMode>("On"), json::DecodeError);
}

}  // namespace
}  // namespace quandrel
