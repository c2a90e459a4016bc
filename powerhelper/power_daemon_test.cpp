#include "powerhelper/power_daemon.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "powerhelper/testing/fake_sleep_setting.h"
#include "powerhelper/testing/temporary_directory.h"

namespace quandrel {
namespace {

using testing::FakeSleepSetting;
using testing::TemporaryDirectory;
using ::testing::IsEmpty;

class PowerDaemonTest : public ::testing::Test {
protected:
  std::unique_ptr<PowerDaemon> make() {
    return std::make_unique<PowerDaemon>(std::make_unique<SleepOverride>(state_, setting_.read(), setting_.write()),
                                         [this] { return safe_; }, scheduler_);
  }

  TemporaryDirectory folder_;
  std::filesystem::path state_ = folder_ / "state";
  FakeSleepSetting setting_;
  bool safe_ = true;
  ManualScheduler scheduler_;
};

TEST_F(PowerDaemonTest, ACallerRenewingEveryFifteenSecondsKeepsItsLease) {
  auto daemon = make();
  EXPECT_FALSE(daemon->timerRunning());
  ASSERT_TRUE(daemon->set(true, ":1.7"));
  EXPECT_TRUE(daemon->timerRunning());
  for (int renewal = 0; renewal < 8; ++renewal) {
    scheduler_.advance(15);
    ASSERT_TRUE(daemon->set(true, ":1.7"));
  }
  EXPECT_EQ(setting_.value, 1);
  // The last renewal was at 120 s: the lease ends at 160 s and a tick notices.
  scheduler_.advance(39.9);
  EXPECT_EQ(setting_.value, 1);
  scheduler_.advance(2.2);
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(daemon->timerRunning());
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
}

TEST_F(PowerDaemonTest, AConnectionEndEndsItsLeaseAtOnce) {
  auto daemon = make();
  ASSERT_TRUE(daemon->set(true, ":1.7"));
  ASSERT_TRUE(daemon->set(true, ":1.9"));
  daemon->connectionEnded(":1.7");
  EXPECT_EQ(setting_.value, 1);
  EXPECT_TRUE(daemon->timerRunning());
  daemon->connectionEnded(":1.9");
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(daemon->timerRunning());
}

TEST_F(PowerDaemonTest, TheNextTickAfterTheMachineBecomesUnsafePutsTheValueBack) {
  auto daemon = make();
  ASSERT_TRUE(daemon->set(true, ":1.7"));
  safe_ = false;
  scheduler_.advance(2.1);
  EXPECT_EQ(setting_.value, 0);
  EXPECT_THAT(daemon->lease().leases(), IsEmpty());
  EXPECT_FALSE(daemon->set(true, ":1.7"));
  EXPECT_FALSE(daemon->timerRunning());
}

TEST_F(PowerDaemonTest, ThePendingRecoveryOfADamagedFileIsRetriedEveryTwoSeconds) {
  std::filesystem::create_directory(state_);
  ::chmod(state_.c_str(), 0700);
  folder_.write("state/restore.json", "not json");
  auto daemon = make();
  EXPECT_TRUE(daemon->lease().recoveryPending());
  EXPECT_TRUE(daemon->timerRunning());
  EXPECT_FALSE(daemon->set(true, ":1.7"));
  scheduler_.advance(10);
  EXPECT_TRUE(daemon->timerRunning());

  folder_.write("state/restore.json", "0");
  setting_.value = 1;
  scheduler_.advance(2);
  EXPECT_FALSE(daemon->lease().recoveryPending());
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(daemon->timerRunning());
  EXPECT_TRUE(daemon->set(true, ":1.7"));
}

TEST_F(PowerDaemonTest, ShutdownReportsWhetherTheValueCameBack) {
  {
    auto daemon = make();
    ASSERT_TRUE(daemon->set(true, ":1.7"));
    EXPECT_EQ(daemon->shutdown(), 0);
    EXPECT_EQ(setting_.value, 0);
    EXPECT_FALSE(daemon->timerRunning());
  }
  auto daemon = make();
  ASSERT_TRUE(daemon->set(true, ":1.7"));
  setting_.writeFails = true;
  EXPECT_EQ(daemon->shutdown(), 1);
  // Left for the next start to recover.
  EXPECT_EQ(TemporaryDirectory::read(state_ / "restore.json"), "0");
}

}  // namespace
}  // namespace quandrel
