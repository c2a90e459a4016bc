#include "engine/wire/workspace_update_batch.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(WorkspaceUpdateBatchTest, LocalUpdateStartsOnceAfterTheLastPeer) {
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  WorkspaceUpdateBatch batch;
  EXPECT_FALSE(batch.takeLocalUpdate(true)) << "inactive batch";

  ASSERT_TRUE(batch.begin({a, b}));
  EXPECT_FALSE(batch.begin({Uuid::random()}));
  EXPECT_EQ(batch.pending, (std::set<Uuid>{a, b}));

  batch.finishPeer(a);
  batch.finishPeer(Uuid::random());
  EXPECT_FALSE(batch.takeLocalUpdate(true)) << "b still pending";
  batch.finishPeer(b);
  EXPECT_FALSE(batch.takeLocalUpdate(false)) << "updater not ready";
  EXPECT_FALSE(batch.localStarted);
  EXPECT_TRUE(batch.takeLocalUpdate(true));
  EXPECT_TRUE(batch.localStarted);
  EXPECT_FALSE(batch.takeLocalUpdate(true));

  batch.finish();
  EXPECT_EQ(batch, WorkspaceUpdateBatch{});
  EXPECT_TRUE(batch.begin({}));
  EXPECT_TRUE(batch.takeLocalUpdate(true)) << "a batch without peers updates this computer at once";
}

}  // namespace
}  // namespace quandrel
