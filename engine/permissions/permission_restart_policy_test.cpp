#include <gtest/gtest.h>

#include <limits>

#include "engine/permissions/permission_restart_policy.h"

namespace quandrel {
namespace {

using Reason = PermissionRestartPolicy::Reason;

TEST(PermissionRestartPolicyTest, ReasonFollowsTheGrantsAndTheScreenCheck) {
  const PermissionSetupState inputs{true, true, true, false};
  struct Case {
    const char* name;
    PermissionSetupState state;
    bool granted, verified, finished;
    std::optional<Reason> reason;
  };
  const Case cases[] = {
      {"posting missing wins over screen", {true, true, false, false}, true, false, true, Reason::accessibility},
      {"listening missing", {true, false, true, false}, false, false, false, Reason::accessibility},
      {"not trusted: no input reason", {false, false, false, false}, false, false, false, std::nullopt},
      {"granted but capture failed", inputs, true, false, true, Reason::screenRecording},
      {"capture works but not granted", inputs, false, true, true, Reason::screenRecording},
      {"check not finished", inputs, true, false, false, std::nullopt},
      {"agreeing", inputs, true, true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PermissionRestartPolicy::reason(c.state, c.granted, c.verified, c.finished), c.reason);
  }
}

TEST(PermissionRestartPolicyTest, ClaimNeedsTheSameReasonTwiceAtLeastAFractionOfASecondApart) {
  PermissionRestartPolicy policy;
  EXPECT_FALSE(policy.claim(Reason::screenRecording, true, 10));
  EXPECT_FALSE(policy.claim(Reason::screenRecording, true, 10.5));
  EXPECT_TRUE(policy.claim(Reason::screenRecording, true, 10.8));
  EXPECT_TRUE(policy.attemptedReasons().contains(Reason::screenRecording));
  EXPECT_FALSE(policy.claim(Reason::screenRecording, true, 11));
  EXPECT_FALSE(policy.claim(Reason::screenRecording, true, 20)) << "claimed at most once";
  EXPECT_TRUE(policy.attempted());
}

TEST(PermissionRestartPolicyTest, AnInterruptionRestartsTheWait) {
  struct Case {
    const char* name;
    std::optional<Reason> reason;
    bool eligible;
    double now;
  };
  const Case interruptions[] = {
      {"no reason", std::nullopt, true, 10.4},
      {"not eligible", Reason::accessibility, false, 10.4},
      {"another reason", Reason::screenRecording, true, 10.4},
      {"time not finite", Reason::accessibility, true, std::numeric_limits<double>::quiet_NaN()},
  };
  for (const auto& c : interruptions) {
    SCOPED_TRACE(c.name);
    PermissionRestartPolicy policy;
    EXPECT_FALSE(policy.claim(Reason::accessibility, true, 10));
    EXPECT_FALSE(policy.claim(c.reason, c.eligible, c.now));
    EXPECT_FALSE(policy.claim(Reason::accessibility, true, 11)) << "the wait starts again";
    EXPECT_TRUE(policy.claim(Reason::accessibility, true, 11.8));
  }
}

TEST(PermissionRestartPolicyTest, AttemptedReasonsAreNeverClaimed) {
  auto policy = PermissionRestartPolicy::attempted(true);
  EXPECT_FALSE(policy.claim(Reason::accessibility, true, 1));
  EXPECT_FALSE(policy.claim(Reason::accessibility, true, 5));
  EXPECT_FALSE(PermissionRestartPolicy::attempted(false).attempted());
}

}  // namespace
}  // namespace quandrel
