#include "platform/linux/dbus/power_helper_link_sdbus.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

class PowerHelperInstalledTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/quandrel-power-helper-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    for (const char* name : {"helper", "unit", "activation", "policy"}) std::ofstream(folder_ / name) << "x";
    ::chmod((folder_ / "helper").c_str(), 0755);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  bool installed(unsigned owner = ::geteuid()) {
    // No bus here: only the files are looked at.
    auto link = PowerHelperLinkSdbus::make({.busAddress = "unix:path=" + (folder_ / "no-bus").string(),
                                            .owner = owner,
                                            .initialWait = std::chrono::milliseconds(10),
                                            .helperProgram = folder_ / "helper",
                                            .installedFiles = {folder_ / "unit", folder_ / "activation",
                                                               folder_ / "policy"}});
    EXPECT_EQ(link->registerHelper(), link->helperInstalled()) << "installing is the registration";
    return link->helperInstalled();
  }

  std::filesystem::path folder_;
};

TEST_F(PowerHelperInstalledTest, TheHelperIsInstalledOnlyWhenEveryFileIsThereAndTheProgramIsTheOwners) {
  EXPECT_TRUE(installed());
  EXPECT_FALSE(installed(::geteuid() + 1)) << "the program belongs to someone else";

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"program others may write", [&] { ::chmod((folder_ / "helper").c_str(), 0757); }},
      {"program its group may write", [&] { ::chmod((folder_ / "helper").c_str(), 0775); }},
      {"program not executable", [&] { ::chmod((folder_ / "helper").c_str(), 0644); }},
      {"program a folder", [&] {
         std::filesystem::remove(folder_ / "helper");
         std::filesystem::create_directory(folder_ / "helper");
       }},
      {"unit missing", [&] { std::filesystem::remove(folder_ / "unit"); }},
      {"policy a folder", [&] {
         std::filesystem::remove(folder_ / "policy");
         std::filesystem::create_directory(folder_ / "policy");
       }},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    ASSERT_TRUE(installed()) << c.what;
    c.change();
    EXPECT_FALSE(installed()) << c.what;
  }
}

TEST(PowerHelperLinkSdbus, TheInstalledSystemsFilesAreTheInstallSteps) {
  const auto options = PowerHelperLinkSdbus::installedOptions();
  EXPECT_EQ(options.owner, 0u);
  EXPECT_EQ(options.helperProgram.filename(), "quandrel-power-helper");
  ASSERT_EQ(options.installedFiles.size(), 3u);
  for (const auto& file : options.installedFiles) {
    EXPECT_TRUE(file.is_absolute()) << file;
    EXPECT_EQ(file.stem(), "com.brightwerks.Quandrel.power") << file;
  }
  EXPECT_EQ(PowerHelperLinkSdbus::unitName(), "com.brightwerks.Quandrel.power.service");
}

}  // namespace
}  // namespace quandrel::platform
