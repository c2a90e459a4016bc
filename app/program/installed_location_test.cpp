#include "app/program/installed_location.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(InstalledLocationTest, RuleTable) {
  struct Case {
    const char* executable;
    const char* home;
    bool installed;
  };
  const Case cases[] = {
      {"/usr/bin/quandrel", "/home/ada", true},
      {"/usr/local/bin/quandrel", "/home/ada", true},
      {"/opt/quandrel/bin/quandrel", "/home/ada", true},
      {"/home/ada/.local/bin/quandrel", "/home/ada", true},
      {"/home/ada/.local/bin/quandrel", "/home/ada/", true},
      {"/root/.local/bin/quandrel", "/root", true},
      // Build trees, downloads and near misses.
      {"/home/ada/src/quandrel/build/app/qt/quandrel", "/home/ada", false},
      {"/home/ada/Downloads/quandrel", "/home/ada", false},
      {"/home/ada/bin/quandrel", "/home/ada", false},
      {"/home/ada/.local/share/bin/quandrel", "/home/ada", false},
      {"/home/bob/.local/bin/quandrel", "/home/ada", false},
      {"/opt/bin/quandrel", "/home/ada", false},
      {"/opt/vendor/quandrel/bin/quandrel", "/home/ada", false},
      {"/usr/lib/bin/quandrel", "/home/ada", false},
      {"/usr/bin/tools/quandrel", "/home/ada", false},
      {"/bin/quandrel", "/home/ada", false},
      {"/tmp/usr/bin/quandrel", "/home/ada", false},
      // Dot segments are resolved before the rule is applied.
      {"/usr/local/bin/../../bin/quandrel", "/home/ada", true},
      {"/home/ada/build/../.local/bin/quandrel", "/home/ada", true},
      {"/usr/bin/../../tmp/bin/quandrel", "/home/ada", false},
      // A relative executable or home never matches a home prefix.
      {"usr/bin/quandrel", "/home/ada", false},
      {"/home/ada/.local/bin/quandrel", "", false},
      {"home/ada/.local/bin/quandrel", "home/ada", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isInstalledLocation(c.executable, c.home), c.installed) << c.executable << " with home " << c.home;
  }
}

TEST(InstalledLocationTest, TheTestProgramItselfIsNotInstalled) { EXPECT_FALSE(runsFromInstalledLocation()); }

}  // namespace
}  // namespace quandrel
