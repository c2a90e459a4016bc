#include "engine/wire/wire_command.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quandrel {
namespace {

TEST(WireCommandTest, EveryKindStringMapsBackToItsCommandInDeclarationOrder) {
  ASSERT_EQ(kAllWireCommands.size(), 102u);
  std::set<std::string_view> strings;
  for (std::size_t i = 0; i < kAllWireCommands.size(); ++i) {
    const WireCommand command = kAllWireCommands[i];
    EXPECT_EQ(ordinal(command), i);
    EXPECT_EQ(wireCommandFromRawValue(rawValue(command)), command) << rawValue(command);
    strings.insert(rawValue(command));
  }
  EXPECT_EQ(strings.size(), 102u);
  EXPECT_EQ(rawValue(kAllWireCommands.front()), "appBlur");
  EXPECT_EQ(rawValue(kAllWireCommands.back()), "workspaceUpdateStatus");
}

TEST(WireCommandTest, OrdinalsFollowTheProtocolListNotTheSortedOne) {
  struct Case {
    std::string_view text;
    std::size_t position;
  };
  const Case cases[] = {
      {"hello", 53},
      {"viewUseTCP", 81},
      {"viewPresented", 78},
      {"viewPrepare", 79},
      {"workspaceDiagnosticsState", 83},
      {"workspaceDiagnosticsRequest", 84},
      {"workspaceDiagnosticsReport", 85},
      {"workspaceDeparturePreferences", 86},
      {"card", 19},
      {"close", 26},
      {"controlInput", 34},
      {"ping", 65},
      {"pong", 67},
  };
  for (const auto& c : cases) {
    const auto command = wireCommandFromRawValue(c.text);
    ASSERT_TRUE(command) << c.text;
    EXPECT_EQ(ordinal(*command), c.position) << c.text;
  }
}

TEST(WireCommandTest, LookupIsExactWholeStringAndCaseSensitive) {
  for (std::string_view text : {"Hello", "hello ", " hello", "", "viewUseTcp", "hell", "helloo", "HELLO"}) {
    EXPECT_FALSE(wireCommandFromRawValue(text)) << "\"" << text << "\"";
  }
  EXPECT_FALSE(wireCommandFromRawValue(std::string_view("hello\0", 6)));
}

}  // namespace
}  // namespace quandrel
