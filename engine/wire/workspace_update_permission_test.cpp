#include "engine/wire/workspace_update_permission.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(WorkspaceUpdatePermissionTest, CanRequestOnlyAConnectedCapablePeerWithoutPendingRequest) {
  struct Case {
    bool connected, capable;
    std::optional<bool> controlAllowed;
    bool pending, allowed;
  };
  const Case cases[] = {
      {true, true, std::nullopt, false, true}, {true, true, true, false, true},
      {true, true, false, false, false},        {false, true, std::nullopt, false, false},
      {true, false, std::nullopt, false, false}, {true, true, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkspaceUpdatePermission::canRequest(c.connected, c.capable, c.controlAllowed, c.pending), c.allowed)
        << c.connected << c.capable << c.controlAllowed.has_value() << c.pending;
  }
}

}  // namespace
}  // namespace quandrel
