#include "runtime/text_placeholders.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(TextPlaceholders, ValuesFillInOrderOrByPositionAsPlainText) {
  struct Case {
    std::string_view format;
    std::vector<std::string> values;
    std::string text;
  };
  const Case cases[] = {
      {"%@ of %@", {"3 MB", "9 MB"}, "3 MB of 9 MB"},
      {"%2$@ von %1$@", {"A", "B"}, "B von A"},
      {"%1$@, %1$@", {"x"}, "x, x"},
      {"Allow %@ to control %@", {"%@ laptop", "%2$@"}, "Allow %@ laptop to control %2$@"},  // never a format
      {"%@ and %@", {"one"}, "one and %@"},                                                  // missing value
      {"No values", {"extra"}, "No values"},
      {"100%% sure, %@", {"yes"}, "100% sure, yes"},
      {"50% off %", {}, "50% off %"},
      {"%10$@", {"a"}, "%10$@"},
  };
  for (const auto& c : cases) EXPECT_EQ(fillPlaceholders(c.format, c.values), c.text) << c.format;
}

TEST(TextPlaceholders, EachPlaceholderNamesItsValueAndStrayPercentsAreRefused) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(placeholderValues("Plain"), V{});
  EXPECT_EQ(placeholderValues("%@ of %@"), (V{0, 1}));
  EXPECT_EQ(placeholderValues("%2$@ von %1$@"), (V{1, 0}));
  EXPECT_EQ(placeholderValues("100%% %@"), V{0});
  for (std::string_view bad : {"%s", "%d files", "50% off", "%0$@", "%@ %2$@", "%.0f dBm", "end %"})
    EXPECT_FALSE(placeholderValues(bad)) << bad;
}

}  // namespace
}  // namespace quandrel
