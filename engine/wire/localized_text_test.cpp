#include "engine/wire/localized_text.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

// Without a translation the English format is used, so these read as written.
TEST(LocalizedFormat, PlaceholdersAreFilledInTurnWithPlainText) {
  const struct {
    std::string_view format;
    std::initializer_list<std::string_view> arguments;
    std::string text;
  } cases[] = {
      {"Last check %@ · RSSI %.0f dBm", {"10:15:02", "-62"}, "Last check 10:15:02 · RSSI -62 dBm"},
      {"%.0f then %@", {"1", "two"}, "1 then two"},
      {"Hello %@", {"%@ %.0f"}, "Hello %@ %.0f"},
      {"Waiting for %@ and %@", {"a"}, "Waiting for a and %@"},
      {"No placeholder", {"extra"}, "No placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(localizedFormat(c.format, c.arguments), c.text) << c.format;
}

}  // namespace
}  // namespace quandrel
