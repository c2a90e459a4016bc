#include "engine/wire/records/input_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quandrel {
namespace {

InputPacket fullPacket() {
  InputPacket p(22);
  p.key = 65535;
  p.flags = std::numeric_limits<std::uint64_t>::max();
  p.repeatKey = true;
  p.x = -131072.25;
  p.y = 0.125;
  p.button = 255;
  p.scrollY = std::numeric_limits<std::int32_t>::min();
  p.scrollX = std::numeric_limits<std::int32_t>::max();
  p.scrollPointY = -3;
  p.scrollPointX = 4;
  p.scrollFixedY = -1.5;
  p.scrollFixedX = 2.75;
  p.continuous = true;
  p.scrollPhase = std::numeric_limits<std::uint32_t>::max();
  p.momentumPhase = 3;
  p.clickCount = -1;
  p.keyboardType = 44;
  p.pointerDeltaX = 1.5;
  p.pointerDeltaY = -2.5;
  return p;
}

TEST(InputPacket, TypeConstructorGivesDefaultsAndEighteenKeys) {
  InputPacket p(5);
  EXPECT_EQ(p.clickCount, 1);
  EXPECT_FALSE(p.pointerDeltaX);
  EXPECT_FALSE(p.pointerDeltaY);
  json::Json j = p.toJson();
  EXPECT_EQ(j.size(), 18u);
  EXPECT_FALSE(j.contains("pointerDeltaX"));
  EXPECT_FALSE(j.contains("pointerDeltaY"));
  EXPECT_EQ(j.at("type"), 5);
  EXPECT_EQ(j.at("clickCount"), 1);
}

TEST(InputPacket, RoundTripsExtremeValuesAndIgnoresUnknownKeys) {
  InputPacket p = fullPacket();
  json::Json j = p.toJson();
  EXPECT_EQ(j.size(), 20u);
  EXPECT_EQ(json::decodeText<InputPacket>(json::serialize(j)), p);

  j["somethingNew"] = {{"nested", true}};
  EXPECT_EQ(InputPacket::fromJson(j), p);
}

TEST(InputPacket, OneSidedPointerDeltaSurvivesTheRoundTrip) {
  InputPacket p(5);
  p.pointerDeltaX = 3;
  InputPacket back = json::decodeText<InputPacket>(json::serialize(p.toJson()));
  EXPECT_EQ(back, p);
  EXPECT_TRUE(back.pointerDeltaX);
  EXPECT_FALSE(back.pointerDeltaY);

  // A null delta reads as absent.
  json::Json j = InputPacket(5).toJson();
  j["pointerDeltaY"] = nullptr;
  EXPECT_FALSE(InputPacket::fromJson(j).pointerDeltaY);
}

TEST(InputPacket, EveryRequiredKeyIsRequiredEvenWithADefault) {
  const json::Json base = InputPacket(1).toJson();
  for (const auto& [key, value] : base.items()) {
    json::Json missing = base;
    missing.erase(key);
    EXPECT_THROW(InputPacket::fromJson(missing), json::DecodeError) << "without " << key;
    json::Json null = base;
    null[key] = nullptr;
    EXPECT_THROW(InputPacket::fromJson(null), json::DecodeError) << key << " null";
  }
}

TEST(InputPacket, ValuesThatDoNotFitTheirFieldFailToDecode) {
  struct Case {
    const char* key;
    json::Json value;
  };
  const Case cases[] = {
      {"key", 70000},
      {"key", -1},
      {"button", -1},
      {"button", 256},
      {"type", 4294967296LL},
      {"type", 1.5},
      {"flags", -1},
      {"scrollY", 2147483648LL},
      {"scrollPointX", -2147483649LL},
      {"scrollPhase", -1},
      {"momentumPhase", 0.5},
      {"clickCount", "1"},
      {"keyboardType", true},
      {"repeatKey", 1},
      {"continuous", "false"},
      {"x", "0"},
      {"scrollFixedY", json::Json::array()},
      {"pointerDeltaX", "1"},
  };
  for (const auto& c : cases) {
    json::Json j = InputPacket(5).toJson();
    j[c.key] = c.value;
    EXPECT_THROW(InputPacket::fromJson(j), json::DecodeError) << c.key << " = " << c.value.dump();
  }
  EXPECT_THROW(json::decodeText<InputPacket>("[]"), json::DecodeError);
  EXPECT_THROW(json::decodeText<InputPacket>("{\"type\":5"), json::DecodeError);
}

TEST(InputPacket, WholeNumbersWrittenAsFloatsStillDecode) {
  json::Json j = InputPacket(5).toJson();
  j["key"] = 12.0;
  j["clickCount"] = -2.0;
  InputPacket p = InputPacket::fromJson(j);
  EXPECT_EQ(p.key, 12);
  EXPECT_EQ(p.clickCount, -2);
}

TEST(InputPacket, NonFiniteValuesCannotBeEncoded) {
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    InputPacket x(5);
    x.x = v;
    EXPECT_THROW(x.toJson(), json::EncodeError);
    InputPacket fixed(22);
    fixed.scrollFixedX = v;
    EXPECT_THROW(fixed.toJson(), json::EncodeError);
    InputPacket delta(5);
    delta.pointerDeltaX = 0;
    delta.pointerDeltaY = v;
    EXPECT_THROW(delta.toJson(), json::EncodeError);
  }
}

TEST(InputPacket, EqualityComparesDoublesNumerically) {
  InputPacket a(5), b(5);
  a.x = 0.0;
  b.x = -0.0;
  EXPECT_EQ(a, b);
  a.x = b.x = std::nan("");
  EXPECT_NE(a, b);
  InputPacket c(5), d(5);
  c.pointerDeltaX = 0;
  EXPECT_NE(c, d);
}

}  // namespace
}  // namespace quandrel
