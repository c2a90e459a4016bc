#include "app/program/relaunch_parent.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/main_queue.h"
#include "runtime/scheduler.h"

namespace quandrel {
namespace {

constexpr pid_t kSelf = 4242;

TEST(RelaunchParentTest, ArgumentTable) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<pid_t> parent;
  };
  const std::string flag(kRelaunchParentArgument);
  const std::vector<Case> cases = {
      {{"quandrel"}, std::nullopt},
      {{"quandrel", flag, "1234"}, 1234},
      {{"quandrel", flag, "+1234"}, 1234},
      {{"quandrel", flag, "2147483647"}, 2147483647},
      {{"quandrel", flag}, std::nullopt},                 // last argument
      {{"quandrel", flag, ""}, std::nullopt},             // empty
      {{"quandrel", flag, "+"}, std::nullopt},            // sign only
      {{"quandrel", flag, "-"}, std::nullopt},
      {{"quandrel", flag, "0"}, std::nullopt},            // not positive
      {{"quandrel", flag, "-12"}, std::nullopt},
      {{"quandrel", flag, "4242"}, std::nullopt},         // this process
      {{"quandrel", flag, "2147483648"}, std::nullopt},   // overflow
      {{"quandrel", flag, "99999999999999999999"}, std::nullopt},
      {{"quandrel", flag, "12a"}, std::nullopt},
      {{"quandrel", flag, " 12"}, std::nullopt},
      {{"quandrel", flag, "0x10"}, std::nullopt},
      {{"quandrel", flag, "--"}, std::nullopt},
      // Only the first flag counts, even when a later one is usable.
      {{"quandrel", flag, "0", flag, "77"}, std::nullopt},
      {{"quandrel", flag, "77", flag, "88"}, 77},
      {{"quandrel", "quandrel://remote-app", flag, "00012"}, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relaunchParent(c.arguments, kSelf), c.parent) << ::testing::PrintToString(c.arguments);
  }
}

TEST(RelaunchParentTest, RunsThisProgramRecognisesOnlyThisExecutable) {
  EXPECT_TRUE(runsThisProgram(::getpid()));
  EXPECT_FALSE(runsThisProgram(1 << 30));  // no such process
}

// Drives the wait on virtual time; `running` says whether the parent lives.
struct WaitFixture {
  ManualScheduler clock;
  DrainableMainQueue main;
  bool running = true;
  int checks = 0;
  std::optional<RelaunchWait::Outcome> outcome;
  double reportedAt = -1;

  std::shared_ptr<RelaunchWait> start() {
    return RelaunchWait::start(
        99, clock, main,
        [this](pid_t parent) {
          EXPECT_EQ(parent, 99);
          ++checks;
          return running;
        },
        [this](RelaunchWait::Outcome result) {
          EXPECT_FALSE(outcome.has_value()) << "reported twice";
          outcome = result;
          reportedAt = clock.now();
        });
  }
  // Advances in 1 ms steps, draining the main queue after each, so every
  // timer is carried to the main queue within a millisecond.
  void runFor(double seconds) {
    for (double t = 0; t < seconds; t += 0.001) {
      clock.advance(0.001);
      main.drain();
    }
  }
};

TEST(RelaunchWaitTest, ParentAlreadyGoneContinuesAtOnce) {
  WaitFixture f;
  f.running = false;
  auto wait = f.start();
  EXPECT_EQ(f.outcome, RelaunchWait::Outcome::parentGone);
  EXPECT_EQ(f.checks, 1);
}

TEST(RelaunchWaitTest, ParentQuittingAfterAQuarterSecondContinuesAtTheFourthRecheck) {
  WaitFixture f;
  auto wait = f.start();
  f.runFor(0.35);
  EXPECT_FALSE(f.outcome.has_value());
  f.running = false;
  f.runFor(0.2);
  EXPECT_EQ(f.outcome, RelaunchWait::Outcome::parentGone);
  EXPECT_EQ(f.checks, 5);  // at 0, then the re-checks at 0.1 ... 0.4
  EXPECT_NEAR(f.reportedAt, 0.4, 0.01);
}

TEST(RelaunchWaitTest, ParentThatNeverQuitsEndsTheWaitAfterOneHundredRechecks) {
  WaitFixture f;
  auto wait = f.start();
  f.runFor(9.95);
  EXPECT_FALSE(f.outcome.has_value());
  f.runFor(1.0);
  EXPECT_EQ(f.outcome, RelaunchWait::Outcome::gaveUp);
  EXPECT_EQ(f.checks, 101);
  EXPECT_NEAR(f.reportedAt, 10.0, 0.15);
}

TEST(RelaunchWaitTest, DestroyedWaitReportsNothing) {
  WaitFixture f;
  auto wait = f.start();
  wait.reset();
  f.running = false;
  f.runFor(0.5);
  EXPECT_FALSE(f.outcome.has_value());
  EXPECT_EQ(f.checks, 1);
}

}  // namespace
}  // namespace quandrel
