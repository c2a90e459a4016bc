#include "app/program/launch_gate.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(LaunchGateTest, OpenArgumentsAreTheLinksWithoutOptionsAndTheirValues) {
  using List = std::vector<std::string>;
  EXPECT_EQ(openArguments({}), List{});
  EXPECT_EQ(openArguments({"quandrel"}), List{});
  EXPECT_EQ(openArguments({"quandrel", "quandrel://remote-app?x", "quandrel-pair:abc"}),
            (List{"quandrel://remote-app?x", "quandrel-pair:abc"}));
  EXPECT_EQ(openArguments({"quandrel", "--permission-relaunch-parent", "77", "--permission-resume", "{\"a\":1}",
                           "--verbose", "quandrel://x"}),
            List{"quandrel://x"});
  // An option value that is missing consumes nothing further.
  EXPECT_EQ(openArguments({"quandrel", "quandrel://x", "--permission-resume"}), List{"quandrel://x"});
}

}  // namespace
}  // namespace quandrel
