#include "engine/wire/records/screen_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/wire/wire_test_support.h"

namespace quandrel {
namespace {

using Lid = ScreenEnvironment::Lid;
using Display = ScreenEnvironment::Display;

ScreenEnvironment report(Lid lid, std::optional<bool> online = true, std::optional<std::int64_t> count = 1,
                         std::optional<bool> power = true) {
  return ScreenEnvironment(lid, online, count, power);
}

ScreenEnvironment full() {
  ScreenEnvironment e(Lid::closed, true, 2, false, std::vector<Display>{{true, true, false, 3024, 1964},
                                                                         {false, true, true, 65536, 0}},
                      false);
  e.automaticLidKeepAwake = true;
  e.keepAwakeActive = true;
  e.keepAwakePulseAgeMS = 1234.5;
  e.keepAwakePulseIntervalMS = 30000;
  e.keepAwakePulseSucceeded = false;
  e.closedLidSleepOverrideActive = true;
  e.closedLidProtectionRequested = true;
  e.closedLidProtectionStatus = "approval";
  e.closedLidHelperRegistration = 2;
  e.systemSleepDisabled = false;
  e.clamshellCausesSleep = true;
  return e;
}

TEST(ScreenEnvironment, LidOnlyReportHasVersionOneAndNothingElse) {
  ScreenEnvironment e(Lid::open);
  EXPECT_EQ(e.version, 1);
  EXPECT_EQ(e.toJson(), json::parse(R"({"version":1,"lid":"open"})"));
  EXPECT_EQ(ScreenEnvironment(), ScreenEnvironment(Lid::unknown));
}

TEST(ScreenEnvironment, JsonRoundTripOfEveryField) {
  ScreenEnvironment e = full();
  json::Json j = e.toJson();
  EXPECT_EQ(j.size(), 18u);
  EXPECT_EQ(j.at("displays").at(0), json::parse(R"({"builtIn":true,"active":true,"asleep":false,
                                                    "pixelWidth":3024,"pixelHeight":1964})"));
  EXPECT_EQ(json::decodeText<ScreenEnvironment>(json::serialize(j)), e);

  // Missing and null keys read as absent; unknown keys are ignored; any version decodes.
  auto sparse = json::decodeText<ScreenEnvironment>(
      R"({"lid":"notPresent","version":2,"displays":null,"keepAwakeActive":null,"later":{"x":1}})");
  EXPECT_EQ(sparse.version, 2);
  EXPECT_EQ(sparse.lid, Lid::notPresent);
  EXPECT_FALSE(sparse.displays);
  EXPECT_FALSE(sparse.keepAwakeActive);
  EXPECT_EQ(json::decodeText<ScreenEnvironment>(R"({"version":1,"lid":"open","displays":[]})").displays,
            std::vector<Display>{});
}

TEST(ScreenEnvironment, MalformedJsonFailsToDecode) {
  for (const char* bad : {
           R"({"lid":"open"})",
           R"({"version":1})",
           R"({"version":1,"lid":"Open"})",
           R"({"version":1,"lid":"ajar"})",
           R"({"version":1.5,"lid":"open"})",
           R"({"version":1,"lid":"open","hasOnlineDisplay":1})",
           R"({"version":1,"lid":"open","onlineDisplayCount":2.5})",
           R"({"version":1,"lid":"open","onlineDisplayCount":"2"})",
           R"({"version":1,"lid":"open","keepAwakePulseAgeMS":"1"})",
           R"({"version":1,"lid":"open","closedLidProtectionStatus":3})",
           R"({"version":1,"lid":"open","closedLidHelperRegistration":true})",
           R"({"version":1,"lid":"open","displays":{}})",
           R"({"version":1,"lid":"open","displays":[{"builtIn":true,"active":true,"asleep":false,"pixelWidth":1}]})",
           R"({"version":1,"lid":"open","displays":[{"builtIn":true,"active":true,"asleep":false,"pixelWidth":1,
               "pixelHeight":null}]})",
           R"({"version":1,"lid":"open","displays":[null]})",
           R"({"version":1,"lid":"open","displays":[{"builtIn":"yes","active":true,"asleep":false,"pixelWidth":1,
               "pixelHeight":1}]})",
       })
    EXPECT_THROW(json::decodeText<ScreenEnvironment>(bad), json::DecodeError) << bad;

  ScreenEnvironment nonFinite(Lid::open);
  nonFinite.keepAwakePulseIntervalMS = kNaN;
  EXPECT_THROW(nonFinite.toJson(), json::EncodeError);
}

TEST(ScreenEnvironment, DiagnosticValidity) {
  struct Case {
    void (*change)(ScreenEnvironment&);
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {[](ScreenEnvironment&) {}, true, "full report"},
      {[](ScreenEnvironment& e) { e = ScreenEnvironment(Lid::unknown); }, true, "lid only"},
      {[](ScreenEnvironment& e) { e.version = 2; }, false, "version 2"},
      {[](ScreenEnvironment& e) { e.displays = std::vector<Display>(32, {false, true, false, 65536, 65536}); }, true,
       "32 displays of 65536 pixels"},
      {[](ScreenEnvironment& e) { e.displays = std::vector<Display>(33, {false, true, false, 1, 1}); }, false,
       "33 displays"},
      {[](ScreenEnvironment& e) { e.displays = std::vector<Display>{{false, true, false, 65537, 1}}; }, false,
       "width 65537"},
      {[](ScreenEnvironment& e) { e.displays = std::vector<Display>{{false, true, false, 1, -1}}; }, false,
       "negative height"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseIntervalMS = 1; }, true, "interval 1"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseIntervalMS = 60000; }, true, "interval 60000"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseIntervalMS = 0.5; }, false, "interval 0.5"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseIntervalMS = 60001; }, false, "interval 60001"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseIntervalMS = kInf; }, false, "interval infinite"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseIntervalMS = kNaN; }, false, "interval NaN"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseAgeMS = 0; }, true, "age 0"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseAgeMS = 86400000; }, true, "age one day"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseAgeMS = -1; }, false, "age -1"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseAgeMS = 86400000.5; }, false, "age above one day"},
      {[](ScreenEnvironment& e) { e.keepAwakePulseAgeMS = kNaN; }, false, "age NaN"},
      {[](ScreenEnvironment& e) { e.closedLidHelperRegistration = 0; }, true, "registration 0"},
      {[](ScreenEnvironment& e) { e.closedLidHelperRegistration = 3; }, true, "registration 3"},
      {[](ScreenEnvironment& e) { e.closedLidHelperRegistration = -1; }, false, "registration -1"},
      {[](ScreenEnvironment& e) { e.closedLidHelperRegistration = 4; }, false, "registration 4"},
      {[](ScreenEnvironment& e) { e.closedLidProtectionStatus = "unsupported"; }, true, "status unsupported"},
      {[](ScreenEnvironment& e) { e.closedLidProtectionStatus = "Active"; }, false, "status in another case"},
      {[](ScreenEnvironment& e) { e.closedLidProtectionStatus = ""; }, false, "empty status"},
      {[](ScreenEnvironment& e) { e.onlineDisplayCount = 65536; }, true, "display count 65536"},
      {[](ScreenEnvironment& e) { e.onlineDisplayCount = 65537; }, false, "display count 65537"},
      {[](ScreenEnvironment& e) { e.onlineDisplayCount = -1; }, false, "display count -1"},
  };
  for (const auto& c : cases) {
    ScreenEnvironment e = full();
    c.change(e);
    EXPECT_EQ(e.diagnosticValid(), c.valid) << c.what;
  }
}

TEST(ScreenEnvironment, RequiresRemoteScreenAndStatus) {
  struct Case {
    ScreenEnvironment e;
    std::optional<bool> required;
    std::string_view status;
  };
  ScreenEnvironment version2 = report(Lid::closed);
  version2.version = 2;
  const Case cases[] = {
      {report(Lid::open), false, "Remote lid is open"},
      {report(Lid::closed), true, "Remote lid is closed"},
      {report(Lid::notPresent, true), false, "Remote display is connected"},
      {report(Lid::notPresent, false), true, "No remote display connected"},
      {report(Lid::notPresent, std::nullopt), std::nullopt, "Screen state unavailable"},
      {report(Lid::unknown), std::nullopt, "Screen state unavailable"},
      {version2, std::nullopt, "Screen state unavailable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.requiresRemoteScreen(), c.required) << c.status;
    EXPECT_EQ(c.e.status(), c.status);
  }
}

TEST(ScreenEnvironment, DepartureArrivalAndRecovery) {
  struct Case {
    ScreenEnvironment before;
    ScreenEnvironment after;
    bool departure;
    bool arrival;
    bool recovery;
    const char* what;
  };
  const Case cases[] = {
      {report(Lid::open, true, 2), report(Lid::open, true, 1), true, false, true, "one display fewer"},
      {report(Lid::open, true, 1), report(Lid::open, true, 2), false, true, true, "one display more"},
      {report(Lid::open, true, 2), report(Lid::open, true, std::nullopt), false, false, true, "count unknown"},
      {report(Lid::open, true, 1, true), report(Lid::open, true, 1, false), true, false, true, "unplugged"},
      {report(Lid::open, true, 1, true), report(Lid::open, true, 1, std::nullopt), false, false, true,
       "power unknown"},
      {report(Lid::open, true, 1, false), report(Lid::open, true, 1, true), false, true, true, "plugged in"},
      {report(Lid::open), report(Lid::closed), false, false, true, "lid closed"},
      {report(Lid::closed), report(Lid::open), false, true, true, "lid opened"},
      {report(Lid::notPresent, true, std::nullopt), report(Lid::notPresent, false, std::nullopt), true, false, true,
       "display gone"},
      {report(Lid::notPresent, false, std::nullopt), report(Lid::notPresent, true, std::nullopt), false, true, true,
       "display back"},
      {report(Lid::open, false, 0), report(Lid::open, std::nullopt, std::nullopt), false, false, true,
       "display list unreadable"},
      {report(Lid::open), report(Lid::open), false, false, false, "unchanged"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.after.indicatesDeparture(c.before), c.departure) << c.what;
    EXPECT_EQ(c.after.indicatesArrival(c.before), c.arrival) << c.what;
    EXPECT_EQ(c.after.restartsCaptureRecovery(c.before), c.recovery) << c.what;
  }

  ScreenEnvironment now = report(Lid::open);
  EXPECT_FALSE(now.indicatesDeparture(std::nullopt));
  EXPECT_FALSE(now.indicatesArrival(std::nullopt));
  EXPECT_TRUE(now.restartsCaptureRecovery(std::nullopt));

  // Another version on either side answers no departure or arrival, but recovery ignores the version.
  ScreenEnvironment unplugged = report(Lid::open, true, 1, false);
  ScreenEnvironment old = report(Lid::open, true, 1, true);
  old.version = 2;
  EXPECT_FALSE(unplugged.indicatesDeparture(old));
  EXPECT_TRUE(unplugged.restartsCaptureRecovery(old));
  ScreenEnvironment plugged = report(Lid::open, true, 1, true);
  plugged.version = 0;
  EXPECT_FALSE(plugged.indicatesArrival(report(Lid::open, true, 1, false)));

  // Only lid, power, online display and count matter for recovery.
  ScreenEnvironment a = full();
  ScreenEnvironment b = full();
  b.version = 3;
  b.displays.reset();
  b.keepAwakeActive = false;
  EXPECT_FALSE(b.restartsCaptureRecovery(a));
  EXPECT_NE(a, b);
}

TEST(ScreenEnvironment, EqualityIsFieldByField) {
  EXPECT_EQ(full(), full());
  ScreenEnvironment e = full();
  e.displays->back().asleep = false;
  EXPECT_NE(e, full());
  e = full();
  e.clamshellCausesSleep.reset();
  EXPECT_NE(e, full());
  e = full();
  e.keepAwakePulseAgeMS = -0.0;
  ScreenEnvironment f = full();
  f.keepAwakePulseAgeMS = 0.0;
  EXPECT_EQ(e, f);
}

}  // namespace
}  // namespace quandrel
