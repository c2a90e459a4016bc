#include "powerhelper/power_lease.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "powerhelper/testing/fake_sleep_setting.h"
#include "powerhelper/testing/temporary_directory.h"

namespace quandrel {
namespace {

using testing::FakeSleepSetting;
using testing::TemporaryDirectory;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class PowerLeaseTest : public ::testing::Test {
protected:
  std::unique_ptr<PowerLease> make() {
    return std::make_unique<PowerLease>(std::make_unique<SleepOverride>(state_, setting_.read(), setting_.write()),
                                        [this] { return safe_; }, [this] { return now_; });
  }
  void leaveRestoreFile(std::string_view content) {
    std::filesystem::create_directory(state_);
    ::chmod(state_.c_str(), 0700);
    folder_.write("state/restore.json", content);
  }

  TemporaryDirectory folder_;
  std::filesystem::path state_ = folder_ / "state";
  FakeSleepSetting setting_;
  bool safe_ = true;
  double now_ = 100;
};

TEST_F(PowerLeaseTest, ALeaseLastsFortySecondsFromItsLastRequest) {
  auto lease = make();
  ASSERT_TRUE(lease->set(true, ":1.7"));
  EXPECT_THAT(lease->leases(), ElementsAre(Pair(":1.7", 140)));
  EXPECT_EQ(setting_.value, 1);

  now_ = 115;
  ASSERT_TRUE(lease->set(true, ":1.7"));
  EXPECT_THAT(lease->leases(), ElementsAre(Pair(":1.7", 155)));
  // A renewal confirms; it never switches again.
  EXPECT_THAT(setting_.writes, ElementsAre(1));

  now_ = 154.9;
  lease->maintain();
  EXPECT_EQ(setting_.value, 1);
  now_ = 155;  // expiring exactly now is expired
  lease->maintain();
  EXPECT_THAT(lease->leases(), IsEmpty());
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(lease->recoveryPending());
}

TEST_F(PowerLeaseTest, TheSettingStaysOnUntilTheLastLeaseIsGone) {
  auto lease = make();
  ASSERT_TRUE(lease->set(true, ":1.7"));
  ASSERT_TRUE(lease->set(true, ":1.9"));
  EXPECT_TRUE(lease->set(false, ":1.7"));
  EXPECT_EQ(setting_.value, 1);
  EXPECT_TRUE(lease->set(false, ":1.9"));
  EXPECT_EQ(setting_.value, 0);
  EXPECT_THAT(setting_.writes, ElementsAre(1, 0));
  // Releasing a lease nobody holds is no error.
  EXPECT_TRUE(lease->set(false, ":1.9"));
}

TEST_F(PowerLeaseTest, AnUnsafeMachineDropsEveryLeaseAndIsRefused) {
  auto lease = make();
  ASSERT_TRUE(lease->set(true, ":1.7"));
  ASSERT_TRUE(lease->set(true, ":1.9"));
  safe_ = false;
  lease->maintain();
  EXPECT_THAT(lease->leases(), IsEmpty());
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(lease->set(true, ":1.7"));
  EXPECT_THAT(setting_.writes, ElementsAre(1, 0));
  safe_ = true;
  EXPECT_TRUE(lease->set(true, ":1.7"));
}

TEST_F(PowerLeaseTest, ASettingSomebodyElseDisabledIsRefusedAndLeftAlone) {
  setting_.value = 1;
  auto lease = make();
  EXPECT_FALSE(lease->set(true, ":1.7"));
  EXPECT_THAT(lease->leases(), IsEmpty());
  EXPECT_THAT(setting_.writes, IsEmpty());
  EXPECT_EQ(setting_.value, 1);
  EXPECT_FALSE(lease->recoveryPending());
}

TEST_F(PowerLeaseTest, AFailedConfirmationPutsTheValueBackAndKeepsTheTable) {
  auto lease = make();
  ASSERT_TRUE(lease->set(true, ":1.7"));
  setting_.value = 0;  // changed behind the helper's back
  now_ = 115;
  EXPECT_FALSE(lease->set(true, ":1.7"));
  EXPECT_FALSE(std::filesystem::exists(state_ / "restore.json"));
  EXPECT_EQ(lease->power().previous(), std::nullopt);
  EXPECT_THAT(lease->leases(), ElementsAre(Pair(":1.7", 140)));
  // The next granted request switches on from scratch.
  EXPECT_TRUE(lease->set(true, ":1.7"));
  EXPECT_THAT(setting_.writes, ElementsAre(1, 1));
}

TEST_F(PowerLeaseTest, ALeftoverValueIsPutBackBeforeAnyRequest) {
  leaveRestoreFile("0");
  setting_.value = 1;
  auto lease = make();
  EXPECT_FALSE(lease->recoveryPending());
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(std::filesystem::exists(state_ / "restore.json"));
}

TEST_F(PowerLeaseTest, APendingRecoveryRefusesRequestsUntilARetrySucceeds) {
  leaveRestoreFile("2");
  auto lease = make();
  EXPECT_TRUE(lease->recoveryPending());
  EXPECT_FALSE(lease->set(true, ":1.7"));
  EXPECT_FALSE(lease->set(false, ":1.7"));
  EXPECT_THAT(setting_.writes, IsEmpty());

  folder_.write("state/restore.json", "0");  // an administrator mends the file
  EXPECT_TRUE(lease->set(true, ":1.7"));
  EXPECT_FALSE(lease->recoveryPending());
}

TEST_F(PowerLeaseTest, AFailedRestoreIsPendingAndRetried) {
  auto lease = make();
  ASSERT_TRUE(lease->set(true, ":1.7"));
  setting_.writeFails = true;
  EXPECT_FALSE(lease->set(false, ":1.7"));
  EXPECT_TRUE(lease->recoveryPending());
  EXPECT_FALSE(lease->set(true, ":1.9"));
  EXPECT_THAT(lease->leases(), IsEmpty());

  setting_.writeFails = false;
  lease->maintain();
  EXPECT_FALSE(lease->recoveryPending());
  EXPECT_EQ(setting_.value, 0);
}

TEST_F(PowerLeaseTest, ReleaseAllPutsTheValueBackOrReportsFailure) {
  auto lease = make();
  ASSERT_TRUE(lease->set(true, ":1.7"));
  setting_.writeFails = true;
  EXPECT_FALSE(lease->releaseAll());
  EXPECT_THAT(lease->leases(), IsEmpty());
  EXPECT_TRUE(lease->recoveryPending());
  EXPECT_TRUE(std::filesystem::exists(state_ / "restore.json"));
  setting_.writeFails = false;
  EXPECT_TRUE(lease->releaseAll());
  EXPECT_EQ(setting_.value, 0);
}

}  // namespace
}  // namespace quandrel
