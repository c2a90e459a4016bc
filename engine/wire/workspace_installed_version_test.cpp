#include "engine/wire/workspace_installed_version.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(WorkspaceInstalledVersionTest, BuildAndVersionRules) {
  struct Case {
    std::optional<std::string> version;
    std::string build;
    bool accepted;
  };
  const Case cases[] = {
      {std::nullopt, "1234", true},
      {std::nullopt, "1.2.3", true},
      {std::nullopt, "", false},
      {std::nullopt, "12a", false},
      {std::nullopt, "12 3", false},
      {std::nullopt, std::string(32, '9'), true},
      {std::nullopt, std::string(33, '9'), false},
      {"2.0-beta+1", "5", true},
      {"2.0 beta", "5", false},
      {"", "5", false},
      {std::string(32, 'v'), "5", true},
      {std::string(33, 'v'), "5", false},
      {"2.0_1", "5", false},
  };
  for (const auto& c : cases) {
    const auto v = WorkspaceInstalledVersion::make(c.version, c.build);
    EXPECT_EQ(v.has_value(), c.accepted) << c.version.value_or("-") << " / " << c.build;
    if (v) {
      EXPECT_EQ(v->build(), c.build);
      EXPECT_EQ(v->version(), c.version);
    }
  }
}

TEST(WorkspaceInstalledVersionTest, ReadsAnInformationDictionary) {
  auto read = [](std::string_view text) { return WorkspaceInstalledVersion::fromInfoDictionary(json::parse(text)); };
  EXPECT_EQ(read(R"({"CFBundleVersion":512})"), WorkspaceInstalledVersion::make(std::nullopt, "512"));
  EXPECT_EQ(read(R"({"CFBundleVersion":"77","CFBundleShortVersionString":"1.4"})"),
            WorkspaceInstalledVersion::make("1.4", "77"));
  EXPECT_EQ(read(R"({"CFBundleVersion":"77","CFBundleShortVersionString":14})"),
            WorkspaceInstalledVersion::make(std::nullopt, "77"));
  EXPECT_FALSE(read(R"({"CFBundleVersion":"77","CFBundleShortVersionString":"1 4"})"));
  EXPECT_FALSE(read(R"({"CFBundleShortVersionString":"1.4"})"));
  EXPECT_FALSE(read(R"({"CFBundleVersion":true})"));
  EXPECT_FALSE(read(R"({"CFBundleVersion":-5})"));
  EXPECT_FALSE(read(R"({})"));
  EXPECT_FALSE(read(R"([])"));
  // This program's own version comes from its build constants and is valid.
  ASSERT_TRUE(WorkspaceInstalledVersion::current());
}

}  // namespace
}  // namespace quandrel
