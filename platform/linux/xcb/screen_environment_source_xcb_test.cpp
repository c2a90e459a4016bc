#include "platform/linux/xcb/screen_environment_source_xcb.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

// Every connected output counts, mirrored ones too; one without a mode has
// no size.
TEST(ScreenEnvironmentSourceXcbDisplays, InactiveDisplaysHaveNoPixels) {
  DisplayConfiguration configuration;
  configuration.displays = {
      {.id = 1, .name = "eDP-1", .bounds = {0, 0, 1920, 1200}, .builtIn = true, .active = true},
      {.id = 2, .name = "HDMI-1", .bounds = {5, 5, 800, 600}, .builtIn = false, .active = false},
      {.id = 3, .name = "DP-1", .bounds = {0, 0, 1920, 1200}, .builtIn = false, .active = true, .mirrored = true}};
  EXPECT_EQ(ScreenEnvironmentSourceXcb::displaysOf(configuration),
            (std::vector<ScreenEnvironmentReading::Display>{
                {.builtIn = true, .active = true, .pixelWidth = 1920, .pixelHeight = 1200},
                {.builtIn = false, .active = false, .pixelWidth = 0, .pixelHeight = 0},
                {.builtIn = false, .active = true, .pixelWidth = 1920, .pixelHeight = 1200}}));
}

}  // namespace
}  // namespace quandrel::platform
