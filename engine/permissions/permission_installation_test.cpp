#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "engine/permissions/permission_installation.h"

namespace quandrel {
namespace {

using Identity = PermissionInstallation::FileIdentity;

// An inspector over a made-up file system.
struct FakeSystem {
  std::optional<std::filesystem::path> running = "/usr/bin/quandrel";
  std::optional<Identity> runningIdentity = Identity{1, 100};
  std::map<std::filesystem::path, Identity> files{{"/usr/bin/quandrel", Identity{1, 100}}};
  bool codeValid = true;

  PermissionInstallation::Inspector inspector() {
    return {
        .runningExecutable = [this] { return running; },
        .runningIdentity = [this] { return runningIdentity; },
        .identityAt = [this](const std::filesystem::path& path) -> std::optional<Identity> {
          auto found = files.find(path);
          if (found == files.end()) return std::nullopt;
          return found->second;
        },
        .verifyCode = [this](const std::filesystem::path&) { return codeValid; },
    };
  }
};

TEST(PermissionInstallationTest, OnlyTheRunningFileItselfIsRestarted) {
  struct Case {
    const char* name;
    std::function<void(FakeSystem&)> edit;
    bool restarts;
  };
  const Case cases[] = {
      {"the running file", [](auto&) {}, true},
      {"replaced by another file", [](auto& s) { s.files["/usr/bin/quandrel"] = Identity{1, 101}; }, false},
      {"same inode on another device", [](auto& s) { s.files["/usr/bin/quandrel"] = Identity{2, 100}; }, false},
      {"removed", [](auto& s) { s.files.clear(); }, false},
      {"path unreadable", [](auto& s) { s.running.reset(); }, false},
      {"running file unreadable", [](auto& s) { s.runningIdentity.reset(); }, false},
      {"code check refuses", [](auto& s) { s.codeValid = false; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    c.edit(system);
    auto target = PermissionInstallation::restartTarget(system.inspector());
    EXPECT_EQ(target.has_value(), c.restarts);
    if (c.restarts) {
      EXPECT_EQ(*target, "/usr/bin/quandrel");
    }
  }
}

TEST(PermissionInstallationTest, ThisProcessFindsItsOwnExecutable) {
  auto target = PermissionInstallation::restartTarget(PermissionInstallation::system());
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->is_absolute());
  EXPECT_TRUE(std::filesystem::equivalent(*target, "/proc/self/exe"));
}

}  // namespace
}  // namespace quandrel
