#include "engine/presence/screen_environment_monitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using Lid = ScreenEnvironment::Lid;

class ScreenEnvironmentMonitorTest : public ::testing::Test {
protected:
  class CountedWatch final : public ScreenEnvironmentMonitor::Watch {
  public:
    explicit CountedWatch(int& live) : live_(live) { ++live_; }
    ~CountedWatch() override { --live_; }

  private:
    int& live_;
  };

  ScreenEnvironmentMonitorTest() {
    monitor_ = ScreenEnvironmentMonitor::make({
        .main = main_,
        .mainScheduler = clock_,
        .readQueue = reads_,
        .read =
            [this] {
              ++readings_;
              return reading_;
            },
        .watch =
            [this](std::function<void()> event) -> std::unique_ptr<ScreenEnvironmentMonitor::Watch> {
              ++installs_;
              event_ = std::move(event);
              if (!watchWorks_) return nullptr;
              return std::make_unique<CountedWatch>(liveWatches_);
            },
    });
    monitor_->changed = [this](const ScreenEnvironment& report) { published_.push_back(report); };
  }

  void settle() {
    while (reads_.drain() + main_.drain() > 0) {
    }
  }

  DrainableMainQueue main_;
  DrainableMainQueue reads_;
  ManualScheduler clock_{0};
  std::shared_ptr<ScreenEnvironmentMonitor> monitor_;
  ScreenEnvironment reading_{Lid::open, true, 1, true};
  bool watchWorks_ = true;
  int readings_ = 0;
  int installs_ = 0;
  int liveWatches_ = 0;
  std::function<void()> event_;
  std::vector<ScreenEnvironment> published_;
};

TEST_F(ScreenEnvironmentMonitorTest, OnlyAChangedReadingIsPublishedButEveryCompletionRuns) {
  EXPECT_EQ(monitor_->current().lid, Lid::unknown);
  int completions = 0;
  monitor_->refresh([&](const ScreenEnvironment&) { ++completions; });
  monitor_->refresh([&](const ScreenEnvironment&) { ++completions; });
  settle();
  EXPECT_EQ(completions, 2);
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(monitor_->current(), reading_);
  reading_.lid = Lid::closed;
  monitor_->refresh();
  settle();
  EXPECT_EQ(published_.size(), 2u);
}

TEST_F(ScreenEnvironmentMonitorTest, ABurstOfEventsReadsAtOnceEachTimeAndOnceMoreAfterAHundredMilliseconds) {
  monitor_->start();
  settle();
  const int before = readings_;
  for (int event = 0; event < 4; ++event) {
    event_();
    settle();
    clock_.advance(0.02);
  }
  EXPECT_EQ(readings_, before + 4);
  clock_.advance(0.03);  // 0.1 s after the first event
  settle();
  EXPECT_EQ(readings_, before + 5);
  clock_.advance(1);
  settle();
  EXPECT_EQ(readings_, before + 5);
}

TEST_F(ScreenEnvironmentMonitorTest, StartingTwiceInstallsOnceAndAFailedInstallIsRetried) {
  monitor_->start();
  monitor_->start();
  EXPECT_EQ(installs_, 1);
  monitor_->stop();
  EXPECT_EQ(liveWatches_, 0);
  monitor_->start();
  EXPECT_EQ(installs_, 2);
  EXPECT_EQ(liveWatches_, 1);
  monitor_->stop();

  watchWorks_ = false;
  monitor_->start();
  monitor_->start();
  EXPECT_EQ(installs_, 4) << "nothing installed, so each start tries again";
}

TEST_F(ScreenEnvironmentMonitorTest, AReadingInFlightAtStopIsDroppedWithItsCompletion) {
  bool completed = false;
  monitor_->refresh([&](const ScreenEnvironment&) { completed = true; });
  reads_.drain();
  monitor_->stop();
  settle();
  EXPECT_FALSE(completed);
  EXPECT_TRUE(published_.empty());
  EXPECT_EQ(monitor_->current().lid, Lid::unknown);
}

TEST_F(ScreenEnvironmentMonitorTest, EventsAfterDestructionDoNothing) {
  monitor_->start();
  settle();
  auto event = event_;
  monitor_.reset();
  event();
  settle();
  clock_.advance(1);
  EXPECT_EQ(readings_, 1);
}

}  // namespace
}  // namespace quandrel
