#include "engine/wire/workspace_update_reconnect.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(WorkspaceUpdateReconnectTest, WaitEndsOnANewEpochAfterInstalling) {
  const Uuid requested = Uuid::random();
  const Uuid other = Uuid::random();
  EXPECT_TRUE(WorkspaceUpdateReconnect::endsWait(true, requested, other));
  EXPECT_FALSE(WorkspaceUpdateReconnect::endsWait(true, requested, requested));
  EXPECT_FALSE(WorkspaceUpdateReconnect::endsWait(true, std::nullopt, other));
  EXPECT_FALSE(WorkspaceUpdateReconnect::endsWait(false, requested, other));
}

}  // namespace
}  // namespace quandrel
