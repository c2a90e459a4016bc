#include "runtime/work_item.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(WorkItem, CancelHookRunsOnceOnFirstCancel) {
  WorkItem item;
  int hookRuns = 0;
  item.setCancelHook([&] { ++hookRuns; });
  EXPECT_FALSE(item.isCancelled());
  EXPECT_EQ(hookRuns, 0);

  item.cancel();
  item.cancel();
  EXPECT_TRUE(item.isCancelled());
  EXPECT_EQ(hookRuns, 1);
}

TEST(WorkItem, HookSetAfterCancelRunsAtOnce) {
  WorkItem item;
  item.cancel();
  int hookRuns = 0;
  item.setCancelHook([&] { ++hookRuns; });
  EXPECT_EQ(hookRuns, 1);
}

TEST(WorkItem, HookMayTouchTheItemWithoutDeadlock) {
  WorkItem item;
  bool sawCancelled = false;
  item.setCancelHook([&] {
    sawCancelled = item.isCancelled();
    item.setCancelHook([] {});  // runs at once, must not deadlock either
  });
  item.cancel();
  EXPECT_TRUE(sawCancelled);
}

}  // namespace
}  // namespace quandrel
