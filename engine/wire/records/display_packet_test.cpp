#include "engine/wire/records/display_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace {

TEST(DisplayPacket, Validity) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    DisplayPacket rect;
    bool valid;
  };
  const Case cases[] = {
      {{0, 0, 131072, 131072}, true},
      {{-131072, 131072, 1, 1}, true},
      {{0, 0, 0.001, 0.001}, true},
      {{0, 0, 131072.5, 10}, false},
      {{0, 0, 10, 131072.5}, false},
      {{0, 0, 0, 10}, false},
      {{0, 0, 10, -1}, false},
      {{-131073, 0, 10, 10}, false},
      {{0, 131072.01, 10, 10}, false},
      {{nan, 0, 10, 10}, false},
      {{0, nan, 10, 10}, false},
      {{0, 0, nan, 10}, false},
      {{0, 0, 10, nan}, false},
      {{inf, 0, 10, 10}, false},
      {{0, 0, inf, 10}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rect.isValid(), c.valid) << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height;
}

TEST(DisplayPacket, JsonRoundTripAndRequiredKeys) {
  DisplayPacket rect{-1920, 0.5, 1920, 1080};
  EXPECT_EQ(rect.toJson(), json::parse(R"({"x":-1920,"y":0.5,"width":1920,"height":1080})"));
  EXPECT_EQ(json::decodeText<DisplayPacket>(R"({"x":-1920,"y":0.5,"width":1920,"height":1080,"z":1})"), rect);
  for (const char* text : {R"({"y":0,"width":1,"height":1})", R"({"x":0,"y":0,"width":1})",
                           R"({"x":0,"y":0,"width":1,"height":null})", R"({"x":"0","y":0,"width":1,"height":1})",
                           R"([0,0,1,1])"})
    EXPECT_THROW(json::decodeText<DisplayPacket>(text), json::DecodeError) << text;
  // Reading applies no validation: an invalid rectangle decodes, its receiver refuses it.
  EXPECT_FALSE(json::decodeText<DisplayPacket>(R"({"x":0,"y":0,"width":0,"height":-5})").isValid());
  EXPECT_THROW((DisplayPacket{0, 0, std::nan(""), 1}.toJson()), json::EncodeError);
}

}  // namespace
}  // namespace quandrel
