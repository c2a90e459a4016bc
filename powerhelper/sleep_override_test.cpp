#include "powerhelper/sleep_override.h"

#include <sys/stat.h>
#include <unistd.h>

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

unsigned modeOf(const std::filesystem::path& path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts.st_mode & 07777;
}

class SleepOverrideTest : public ::testing::Test {
protected:
  std::unique_ptr<SleepOverride> make(const std::filesystem::path& directory) {
    return std::make_unique<SleepOverride>(directory, setting_.read(), setting_.write());
  }
  // Whether another process-like owner could take the lock now.
  bool lockIsFree() {
    FakeSleepSetting other;
    SleepOverride probe(state_, other.read(), other.write());
    return probe.recover() && other.untouched();
  }
  std::filesystem::path restoreFile() const { return state_ / "restore.json"; }

  TemporaryDirectory folder_;
  std::filesystem::path state_ = folder_ / "state";
  FakeSleepSetting setting_;
};

TEST_F(SleepOverrideTest, EnableSavesTheValueFirstAndRestorePutsItBack) {
  auto power = make(state_);
  ASSERT_TRUE(power->enable());
  EXPECT_EQ(modeOf(state_), 0700u);
  EXPECT_EQ(modeOf(state_ / "owner.lock"), 0600u);
  EXPECT_EQ(TemporaryDirectory::read(restoreFile()), "0");
  EXPECT_EQ(setting_.value, 1);
  EXPECT_THAT(setting_.writes, ElementsAre(1));
  EXPECT_EQ(power->previous(), 0);
  EXPECT_FALSE(lockIsFree());

  // A renewal only confirms by reading.
  int reads = setting_.reads;
  EXPECT_TRUE(power->enable());
  EXPECT_EQ(setting_.reads, reads + 1);
  EXPECT_THAT(setting_.writes, ElementsAre(1));

  ASSERT_TRUE(power->restore());
  EXPECT_EQ(setting_.value, 0);
  EXPECT_THAT(setting_.writes, ElementsAre(1, 0));
  EXPECT_FALSE(std::filesystem::exists(restoreFile()));
  EXPECT_EQ(power->previous(), std::nullopt);
  EXPECT_TRUE(lockIsFree());
}

TEST_F(SleepOverrideTest, RefusesWhenTheSettingIsNotPlainlyOff) {
  for (std::optional<int> value : {std::optional<int>(1), std::optional<int>()}) {
    setting_.value = value;
    auto power = make(state_);
    EXPECT_FALSE(power->enable());
    EXPECT_EQ(setting_.value, value);
    EXPECT_THAT(setting_.writes, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(restoreFile()));
    EXPECT_FALSE(power->holdsLock());
  }
}

TEST_F(SleepOverrideTest, AFailedSwitchPutsTheSavedValueBackAtOnce) {
  setting_.writeFails = true;
  auto power = make(state_);
  EXPECT_FALSE(power->enable());
  setting_.writeFails = false;
  setting_.writesStick = false;  // the tool claims success, the value never changes
  EXPECT_FALSE(power->enable());
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(std::filesystem::exists(restoreFile()));
  EXPECT_FALSE(power->holdsLock());
  EXPECT_EQ(power->previous(), std::nullopt);
}

TEST_F(SleepOverrideTest, AnUnsafeStateDirectoryIsNeverUsedNorRepaired) {
  struct Case {
    std::string name;
    std::function<std::filesystem::path()> prepare;
  };
  const Case cases[] = {
      {"open to others", [&] {
         std::filesystem::create_directory(folder_ / "open");
         ::chmod((folder_ / "open").c_str(), 0755);
         return folder_ / "open";
       }},
      {"a link to a private folder", [&] {
         std::filesystem::create_directory(folder_ / "real");
         ::chmod((folder_ / "real").c_str(), 0700);
         std::filesystem::create_directory_symlink(folder_ / "real", folder_ / "link");
         return folder_ / "link";
       }},
      {"a file", [&] { return folder_.write("file", ""); }},
      {"no parent", [&] { return folder_ / "missing" / "state"; }},
      {"lock file is a link", [&] {
         std::filesystem::create_directory(folder_ / "locklink");
         folder_.write("elsewhere", "");
         std::filesystem::create_symlink(folder_ / "elsewhere", folder_ / "locklink" / "owner.lock");
         return folder_ / "locklink";
       }},
      {"lock file open to others", [&] {
         std::filesystem::create_directory(folder_ / "lockmode");
         folder_.write("lockmode/owner.lock", "", 0644);
         return folder_ / "lockmode";
       }},
      {"lock file is a folder", [&] {
         std::filesystem::create_directories(folder_ / "lockdir" / "owner.lock");
         return folder_ / "lockdir";
       }},
  };
  for (const auto& c : cases) {
    auto directory = c.prepare();
    auto before = std::filesystem::exists(directory) ? modeOf(directory) : 0;
    auto power = make(directory);
    EXPECT_FALSE(power->enable()) << c.name;
    EXPECT_FALSE(power->recover()) << c.name;
    EXPECT_TRUE(setting_.untouched()) << c.name;
    EXPECT_FALSE(power->holdsLock()) << c.name;
    if (before) {
      EXPECT_EQ(modeOf(directory), before) << c.name;
    }
  }
}

TEST_F(SleepOverrideTest, AnotherOwnerOfTheLockKeepsThisOneAway) {
  FakeSleepSetting otherSetting;
  SleepOverride other(state_, otherSetting.read(), otherSetting.write());
  ASSERT_TRUE(other.enable());
  auto power = make(state_);
  EXPECT_FALSE(power->enable());
  EXPECT_FALSE(power->recover());
  EXPECT_TRUE(setting_.untouched());
  EXPECT_EQ(TemporaryDirectory::read(restoreFile()), "0");
}

TEST_F(SleepOverrideTest, RecoveryPutsBackWhatALeftoverFileHolds) {
  struct Case {
    std::string name;
    std::string content;
    int valueBefore;
    bool recovered;
    std::vector<int> writes;
  };
  // "0" padded with blanks. Appended to named strings: GCC 12 at -O3 reports
  // `"0" + std::string(n, ' ')` inside the table as out of bounds (falsely).
  std::string padded127("0");
  padded127.append(126, ' ');
  std::string padded128("0");
  padded128.append(127, ' ');
  const Case cases[] = {
      {"a crash while overriding", "0", 1, true, {0}},
      {"made by hand", "1", 0, true, {1}},
      {"already back", "0", 0, true, {}},
      {"blanks around the number", " 1 \n", 0, true, {1}},
      {"127 bytes", padded127, 1, true, {0}},
      {"128 bytes", padded128, 1, false, {}},
      {"two", "2", 1, false, {}},
      {"minus one", "-1", 1, false, {}},
      {"a fraction", "0.5", 1, false, {}},
      {"a string", "\"0\"", 1, false, {}},
      {"an object", "{\"value\":0}", 1, false, {}},
      {"a boolean", "false", 1, false, {}},
      {"two numbers", "0 0", 1, false, {}},
      {"empty", "", 1, false, {}},
  };
  for (const auto& c : cases) {
    TemporaryDirectory folder;
    auto state = folder / "state";
    std::filesystem::create_directory(state);
    ::chmod(state.c_str(), 0700);
    folder.write("state/restore.json", c.content);
    FakeSleepSetting setting;
    setting.value = c.valueBefore;
    SleepOverride power(state, setting.read(), setting.write());
    EXPECT_EQ(power.recover(), c.recovered) << c.name;
    EXPECT_EQ(setting.writes, c.writes) << c.name;
    EXPECT_EQ(std::filesystem::exists(state / "restore.json"), !c.recovered) << c.name;
    // A damaged file keeps the lock until it is fixed or removed.
    EXPECT_EQ(power.holdsLock(), !c.recovered) << c.name;
  }
}

TEST_F(SleepOverrideTest, ALinkAsRestoreFileIsNotFollowed) {
  std::filesystem::create_directory(state_);
  ::chmod(state_.c_str(), 0700);
  std::filesystem::create_symlink(folder_.write("elsewhere", "1"), restoreFile());
  auto power = make(state_);
  EXPECT_FALSE(power->recover());
  EXPECT_FALSE(power->enable());
  EXPECT_TRUE(setting_.untouched());
}

TEST_F(SleepOverrideTest, AFailedRestoreKeepsEverythingForTheRetry) {
  auto power = make(state_);
  ASSERT_TRUE(power->enable());
  setting_.writeFails = true;
  EXPECT_FALSE(power->restore());
  EXPECT_EQ(power->previous(), 0);
  EXPECT_TRUE(power->holdsLock());
  EXPECT_EQ(TemporaryDirectory::read(restoreFile()), "0");

  setting_.writeFails = false;
  EXPECT_TRUE(power->restore());
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(std::filesystem::exists(restoreFile()));
}

TEST_F(SleepOverrideTest, ValueAlreadyPutBackBySomeoneElseOnlyDeletesTheFile) {
  auto power = make(state_);
  ASSERT_TRUE(power->enable());
  setting_.value = 0;
  EXPECT_TRUE(power->restore());
  EXPECT_THAT(setting_.writes, ElementsAre(1));
  EXPECT_FALSE(std::filesystem::exists(restoreFile()));
}

// The file only protects the saved value; once that value is back, a file
// somebody removed by hand must not hold the helper in a failing loop.
TEST_F(SleepOverrideTest, ARestoreFileDeletedByHandStillRestores) {
  auto power = make(state_);
  ASSERT_TRUE(power->enable());
  std::filesystem::remove(restoreFile());
  EXPECT_TRUE(power->restore());
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(power->holdsLock());
  EXPECT_TRUE(power->enable());
}

TEST_F(SleepOverrideTest, DestructionPutsTheValueBackAndReleasesTheLock) {
  make(state_)->enable();
  EXPECT_EQ(setting_.value, 0);
  EXPECT_FALSE(std::filesystem::exists(restoreFile()));
  EXPECT_TRUE(lockIsFree());
}

TEST_F(SleepOverrideTest, EnableRecoversALeftoverValueBeforeSaving) {
  std::filesystem::create_directory(state_);
  ::chmod(state_.c_str(), 0700);
  folder_.write("state/restore.json", "0");
  setting_.value = 1;  // left on by a crashed run
  auto power = make(state_);
  ASSERT_TRUE(power->enable());
  EXPECT_THAT(setting_.writes, ElementsAre(0, 1));
  EXPECT_EQ(TemporaryDirectory::read(restoreFile()), "0");
}

}  // namespace
}  // namespace quandrel
