#include "powerhelper/power_helper_program.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(PowerHelperProgram, StartsOnlyAsRootFromARootOwnedFile) {
  struct Case {
    std::string name;
    unsigned euid;
    std::optional<ExecutableFacts> self;
    bool allowNonRoot;
    bool accepted;
  };
  const ExecutableFacts installed{.owner = 0, .mode = 0755};
  const Case cases[] = {
      {"installed, run by root", 0, installed, false, true},
      {"run by a user", 1000, installed, false, false},
      {"own file unknown", 0, std::nullopt, false, false},
      {"own file owned by a user", 0, ExecutableFacts{.owner = 1000, .mode = 0755}, false, false},
      {"own file writable by the group", 0, ExecutableFacts{.owner = 0, .mode = 0775}, false, false},
      {"own file writable by anyone", 0, ExecutableFacts{.owner = 0, .mode = 0757}, false, false},
      {"a test run by a user", 1000, ExecutableFacts{.owner = 1000, .mode = 0755}, true, true},
      {"a test run by a user from root's build", 1000, installed, true, true},
      {"a test run by a user from another user's file", 1000, ExecutableFacts{.owner = 1001, .mode = 0755}, true,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PowerHelperProgram::environmentAccepted(c.euid, c.self, c.allowNonRoot), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace quandrel
