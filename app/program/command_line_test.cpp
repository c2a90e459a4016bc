#include "app/program/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandrel {
namespace {

using Action = CommandLine::Action;
using List = std::vector<std::string>;

TEST(CommandLineTest, ReadsTheOptionsBeforeAnythingElse) {
  struct Case {
    List arguments;
    Action action;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {{"quandrel"}, Action::run, ""},
      {{"quandrel", "quandrel://remote-app?peer=x&bundle=y"}, Action::run, ""},
      {{"quandrel", "--paste-into", "/home/u/Inbox"}, Action::run, ""},
      // The values of the options the program starts itself with are values,
      // even when they look like options.
      {{"quandrel", "--permission-relaunch-parent", "-12", "--permission-resume", "{}"}, Action::run, ""},
      {{"quandrel", "--paste-into", "--help"}, Action::run, ""},
      {{"quandrel", "--help"}, Action::help, ""},
      {{"quandrel", "-h"}, Action::help, ""},
      {{"quandrel", "quandrel://x", "--version"}, Action::version, ""},
      // Help wins over an unknown option after it, an unknown option over a
      // later help.
      {{"quandrel", "--help", "--bogus"}, Action::help, ""},
      {{"quandrel", "--bogus", "--help"}, Action::refuse, "--bogus"},
      {{"quandrel", "-x"}, Action::refuse, "-x"},
      {{"quandrel", "--"}, Action::refuse, "--"},
      {{"quandrel", "--HELP"}, Action::refuse, "--HELP"},
      {{"quandrel", "--paste-into"}, Action::refuse, "--paste-into"},
      {{"quandrel", "quandrel://x", "--permission-resume"}, Action::refuse, "--permission-resume"},
      {{"quandrel", "--quit"}, Action::quit, ""},
      // Quitting takes nothing beside it, so no link is lost.
      {{"quandrel", "--quit", "quandrel://x"}, Action::refuse, "--quit"},
  };
  for (const auto& c : cases) {
    const auto line = CommandLine::read(c.arguments);
    EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.refused, c.refused) << testing::PrintToString(c.arguments);
  }
}

TEST(CommandLineTest, UsageNamesEveryOptionAndTheSessionItNeeds) {
  const std::string usage = commandLineUsage();
  for (const char* option : {"--paste-into", "--quit", "--help", "--version", "X11 session", "Wayland"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  EXPECT_TRUE(usage.ends_with('\n'));
  EXPECT_TRUE(commandLineVersion().starts_with("quandrel "));
}

}  // namespace
}  // namespace quandrel
