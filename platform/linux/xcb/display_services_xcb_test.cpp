#include "platform/linux/xcb/display_services_xcb.h"

#include <gtest/gtest.h>

#include <vector>

// The pure parts of the RandR backend: monitor names from EDID, ids and
// built-in panels from output names.

namespace quandrel::platform {
namespace {

// A base EDID block whose third descriptor carries `tag` with `text`.
std::vector<std::uint8_t> edid(std::uint8_t tag, std::string_view text) {
  std::vector<std::uint8_t> block(128, 0);
  const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(header), std::end(header), block.begin());
  // The first descriptor is a timing (non-zero pixel clock), the second a serial.
  block[54] = 0x01;
  block[72 + 3] = 0xFF;
  const std::size_t at = 90;
  block[at + 3] = tag;
  std::size_t i = at + 5;
  for (char c : text) {
    if (i >= at + 18) break;
    block[i++] = static_cast<std::uint8_t>(c);
  }
  if (i < at + 18) block[i++] = 0x0A;
  while (i < at + 18) block[i++] = ' ';
  return block;
}

TEST(DisplayServicesXcbParts, ReadsTheMonitorNameOfAnEdid) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    std::optional<std::string> expected;
  };
  std::vector<std::uint8_t> badHeader = edid(0xFC, "DELL U2720Q");
  badHeader[1] = 0;
  std::vector<std::uint8_t> shortBlock = edid(0xFC, "DELL U2720Q");
  shortBlock.resize(100);
  const std::vector<Case> cases{
      {"a name descriptor", edid(0xFC, "DELL U2720Q"), "DELL U2720Q"},
      {"the full thirteen characters without terminator", edid(0xFC, "ABCDEFGHIJKLM"), "ABCDEFGHIJKLM"},
      {"control characters are dropped", edid(0xFC, "A\x1b[2JB"), "A[2JB"},
      {"only a serial descriptor", edid(0xFF, "12345"), std::nullopt},
      {"a blank name", edid(0xFC, "   "), std::nullopt},
      {"not an EDID header", badHeader, std::nullopt},
      {"shorter than a base block", shortBlock, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(edidMonitorName(c.block), c.expected) << c.name;
}

TEST(DisplayServicesXcbParts, IdsAndBuiltInPanelsComeFromTheOutputName) {
  EXPECT_EQ(displayIdOfOutput("HDMI-1"), displayIdOfOutput("HDMI-1"));
  EXPECT_NE(displayIdOfOutput("HDMI-1"), displayIdOfOutput("HDMI-2"));
  EXPECT_NE(displayIdOfOutput(""), 0u);
  for (const char* name : {"eDP-1", "eDP1", "LVDS-1", "DSI-1"}) EXPECT_TRUE(isBuiltInOutput(name)) << name;
  for (const char* name : {"HDMI-1", "DP-1", "screen", "edp-1"}) EXPECT_FALSE(isBuiltInOutput(name)) << name;
}

}  // namespace
}  // namespace quandrel::platform
