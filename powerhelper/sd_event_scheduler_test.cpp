#include "powerhelper/sd_event_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quandrel {
namespace {

using ::testing::ElementsAre;

TEST(SdEventScheduler, FiresOnTheLoopInDeadlineOrderAndSkipsCancelled) {
  sd_event* event = nullptr;
  ASSERT_GE(sd_event_new(&event), 0);
  std::vector<std::string> fired;
  {
    SdEventScheduler scheduler(event, 0.001);
    double start = scheduler.now();
    // Far enough after the others that a loaded machine's delays keep the order.
    scheduler.after(0.5, [&] {
      fired.push_back("last");
      EXPECT_GE(scheduler.now() - start, 0.5);
      sd_event_exit(event, 0);
    });
    scheduler.after(0.02, [&] {
      fired.push_back("first");
      // A timer set from a firing timer is armed like any other.
      scheduler.after(0.01, [&] { fired.push_back("nested"); });
    });
    scheduler.after(0.03, [&] { fired.push_back("cancelled"); })->cancel();
    // Never reached: the loop ends first, and destruction drops it.
    scheduler.after(10, [&] { fired.push_back("dropped"); });
    ASSERT_GE(sd_event_loop(event), 0);
  }
  sd_event_unref(event);
  EXPECT_THAT(fired, ElementsAre("first", "nested", "last"));
}

}  // namespace
}  // namespace quandrel
