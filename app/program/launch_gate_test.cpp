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

TEST(LaunchGateTest, TheDesktopActionsFolderMakesAPasteRequest) {
  using List = std::vector<std::string>;
  EXPECT_EQ(startRequest({"quandrel", "--paste-into", "/home/u/Inbox"}),
            InstanceRequest::pasteInto("/home/u/Inbox"));
  EXPECT_EQ(openArguments({"quandrel", "--paste-into", "/home/u/Inbox", "quandrel://x"}), List{"quandrel://x"});
  EXPECT_EQ(startRequest({"quandrel", "quandrel://x"}), InstanceRequest::open({"quandrel://x"}));
  for (const List& refused : {List{"quandrel", "--paste-into"}, List{"quandrel", "--paste-into", "Inbox"},
                              List{"quandrel", "--paste-into", "/a", "--paste-into", "/b"},
                              List{"quandrel", "--paste-into", "/a/../b"}}) {
    EXPECT_FALSE(startRequest(refused)) << refused.back();
  }
}

}  // namespace
}  // namespace quandrel
