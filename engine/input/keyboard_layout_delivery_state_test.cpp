#include "engine/input/keyboard_layout_delivery_state.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(KeyboardLayoutDeliveryState, RepeatedFailuresBackOffDoublingUpToFiveSeconds) {
  KeyboardLayoutDeliveryState state;
  const double expected[] = {0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 5, 5, 5};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    state.completed("xkb:de", false, 100);
    EXPECT_NEAR(state.retryAfter, 100 + expected[i], 1e-9) << "failure " << i + 1;
    EXPECT_EQ(state.failures, std::min<int>(i + 1, 7));
  }
  EXPECT_EQ(state.failed, "xkb:de");
  EXPECT_FALSE(state.selected);
}

TEST(KeyboardLayoutDeliveryState, AnotherIdentifierRestartsTheCountAndSuccessClearsTheFailure) {
  KeyboardLayoutDeliveryState state;
  for (int i = 0; i < 3; ++i) state.completed("xkb:de", false, 10);
  state.completed("xkb:fr", false, 10);
  EXPECT_EQ(state.failures, 1);
  EXPECT_NEAR(state.retryAfter, 10.1, 1e-9);
  EXPECT_EQ(state.failed, "xkb:fr");

  state.completed("xkb:fr", true, 11);
  EXPECT_EQ(state, (KeyboardLayoutDeliveryState{.selected = "xkb:fr"}));
}

}  // namespace
}  // namespace quandrel
