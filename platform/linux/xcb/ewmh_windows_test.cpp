#include "platform/linux/xcb/ewmh_windows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {
namespace {

using namespace std::string_literals;

// Other programs' properties are outside bytes: read as far as they are
// well-formed, never trusted.
TEST(EwmhProperties, ResolutionIsTheDpiLineOfTheResourceDatabase) {
  const struct {
    std::string_view resources;
    std::optional<double> dpi;
  } cases[] = {
      {"Xft.dpi:\t192\n", 192},
      {"Xft.antialias:\t1\nXft.dpi: 144.5\nXft.hinting:\t1\n", 144.5},
      {"Xft.dpi:96", 96},
      {"", std::nullopt},
      {"Xft.dpi:\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
      {"Xft.dpi:\tnan\n", std::nullopt},
      {"Xft.dpi:\tinf\n", std::nullopt},
      {"Xft.dpi:\tmany\n", std::nullopt},
      {"MyXft.dpi:\t192\n", std::nullopt},
      {"MyXft.dpi:\t192\nXft.dpi:\t120\n", 120},
  };
  for (const auto& c : cases) EXPECT_EQ(xftDpi(c.resources), c.dpi) << c.resources;
}

TEST(EwmhProperties, ListsSplitAtNulsAndLatin1BecomesUtf8) {
  EXPECT_EQ(nulSeparated("editor\0Editor\0"s), (std::vector<std::string>{"editor", "Editor"}));
  EXPECT_EQ(nulSeparated("editor\0Editor"s), (std::vector<std::string>{"editor", "Editor"})) << "the last NUL optional";
  EXPECT_EQ(nulSeparated("\0\0"s), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(nulSeparated("").empty());
  EXPECT_EQ(latin1ToUtf8("Gr\xFC\xDF"), "Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(latin1ToUtf8("\x80\xFF"), "\xC2\x80\xC3\xBF");
  EXPECT_EQ(latin1ToUtf8("plain"), "plain");
}

}  // namespace
}  // namespace quandrel::platform
