#include "platform/fake/fake_input_tap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

// The fake tap keeps the loop contract on virtual time: `started` first,
// `stopped` last, nothing of a loop after it.

namespace quandrel::platform {
namespace {

using Verdict = InputTap::Verdict;
using Mode = InputTap::Mode;

struct Log {
  std::vector<std::string> lines;
  InputTap::Handlers handlers(Verdict verdict = Verdict::swallow) {
    return {[this](bool running) { lines.push_back(running ? "started" : "refused"); },
            [this, verdict](const NativeEvent& event) {
              lines.push_back("event " + std::to_string(event.type));
              return verdict;
            },
            [this](bool lost) { lines.push_back(lost ? "lost" : "stopped"); }};
  }
};

TEST(FakeInputTap, ALoopRunsFromStartedToStoppedAndNothingAfter) {
  FakeInputTap tap;
  Log log;
  auto loop = tap.start(log.handlers());
  ASSERT_TRUE(loop.has_value());
  EXPECT_FALSE(tap.deliver(NativeEvent(NativeEvent::kMouseMoved)).has_value());  // not started yet
  tap.scheduler().runDue();
  EXPECT_EQ(tap.deliver(NativeEvent(NativeEvent::kMouseMoved)), Verdict::swallow);
  ASSERT_TRUE((*loop)->post([&] { log.lines.push_back("posted"); }));
  (*loop)->scheduler().after(1, [&] { log.lines.push_back("timer"); });
  (*loop)->scheduler().after(5, [&] { log.lines.push_back("late timer"); });
  ASSERT_TRUE((*loop)->setMode(Mode::swallow));
  EXPECT_EQ(tap.mode(), Mode::swallow);
  tap.scheduler().advance(1);
  (*loop)->stop();
  EXPECT_FALSE((*loop)->post([&] { log.lines.push_back("late work"); }));
  EXPECT_FALSE((*loop)->setMode(Mode::observe));
  tap.scheduler().advance(10);
  loop->reset();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"started", "event 5", "posted", "timer", "stopped"}));
  EXPECT_EQ(tap.modeChanges(), std::vector<Mode>{Mode::swallow});
  EXPECT_EQ(tap.runningCount(), 0);
}

TEST(FakeInputTap, RefusedLostAndDestroyedLoopsStillEndOnce) {
  FakeInputTap tap;
  Log refused;
  tap.refuseSetup(true);
  auto first = tap.start(refused.handlers());
  tap.scheduler().runDue();
  EXPECT_EQ(refused.lines, (std::vector<std::string>{"refused", "stopped"}));

  tap.refuseSetup(false);
  Log lost;
  auto second = tap.start(lost.handlers());
  tap.scheduler().runDue();
  tap.loseLoops();
  tap.scheduler().runDue();
  EXPECT_EQ(lost.lines, (std::vector<std::string>{"started", "lost"}));

  Log dropped;
  {
    auto third = tap.start(dropped.handlers());
    tap.scheduler().runDue();
  }
  EXPECT_EQ(dropped.lines, (std::vector<std::string>{"started", "stopped"}));
  tap.failStarts(PlatformError::failed("no tap"));
  EXPECT_FALSE(tap.start(dropped.handlers()).has_value());
  EXPECT_EQ(tap.startCount(), 4);
}

TEST(FakePlatform, PresentationsGiveBackTheirHidesAndDetachWhenDestroyed) {
  FakePlatform platform;
  auto presentation = platform.createCursorPresentation();
  ASSERT_TRUE(presentation.has_value());
  ASSERT_TRUE((*presentation)->hide());
  ASSERT_TRUE((*presentation)->hide());
  ASSERT_TRUE((*presentation)->associate(false));
  (*presentation)->show();
  presentation->reset();
  EXPECT_EQ(platform.cursorPresentation().outstandingHides(), 0);
  EXPECT_EQ(platform.cursorPresentation().unbalancedShows(), 0);
  EXPECT_TRUE(platform.cursorPresentation().attached());
  EXPECT_TRUE(platform.createInputTap().has_value());
}

}  // namespace
}  // namespace quandrel::platform
