#include "engine/wire/records/desktop_shortcut.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(DesktopShortcut, JsonRoundTripWithoutValidation) {
  const DesktopShortcut s{200, 0x100000, "\t"};
  EXPECT_EQ(json::decode<DesktopShortcut>(s.toJson()), s);
  EXPECT_THROW(json::decodeText<DesktopShortcut>(R"({"key":70000,"flags":1,"label":"A"})"), json::DecodeError);
  EXPECT_THROW(json::decodeText<DesktopShortcut>(R"({"key":1,"label":"A"})"), json::DecodeError);
}

}  // namespace
}  // namespace quandrel
