#include "engine/wire/records/keyboard_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace quandrel {
namespace {

TEST(KeyboardLayout, ValidIdentifier) {
  const std::string e160(160, 'a');
  // Ending in "é" (two bytes). Appended to named strings: GCC 12 at -O2 reports
  // `std::string(n, c) + "literal"` inside the table as out of bounds (falsely).
  std::string acute160(158, 'a');
  acute160 += "\xC3\xA9";
  std::string acute161(159, 'a');
  acute161 += "\xC3\xA9";
  struct Case {
    std::string id;
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {"com.apple.keylayout.US", true, "plain identifier"},
      {"", false, "empty"},
      {e160, true, "160 bytes"},
      {e160 + "a", false, "161 bytes"},
      {acute160, true, "160 bytes ending in a two-byte character"},
      {acute161, false, "161 bytes through a two-byte character"},
      {"com.example.Ελληνικά", true, "non-ASCII letters"},
      {"com.apple\tUS", false, "tab"},
      {"com.apple.US\n", false, "line feed"},
      {std::string("com.apple") + '\0' + "US", false, "NUL"},
      {"com.apple\xE2\x80\x8BUS", false, "zero-width space (Cf)"},
      {"\xE2\x80\xAE" "com.apple.US", false, "right-to-left override (Cf)"},
      {"com.apple\xC2\x85US", false, "next line (Cc)"},
      {"com.apple.\xFF", false, "ill-formed UTF-8"},
      {"com.apple.\xC3", false, "truncated UTF-8 sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyboardLayout::validIdentifier(c.id), c.valid) << c.what;
}

}  // namespace
}  // namespace quandrel
