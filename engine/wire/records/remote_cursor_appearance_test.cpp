#include "engine/wire/records/remote_cursor_appearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace {

RemoteCursorAppearance appearance(std::size_t imageBytes, double width, double height, double hotX, double hotY) {
  return RemoteCursorAppearance{Bytes(imageBytes, 0x89), width, height, hotX, hotY, std::nullopt};
}

TEST(RemoteCursorAppearance, Validity) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    RemoteCursorAppearance a;
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {appearance(48000, 16, 16, 0, 0), true, "largest image"},
      {appearance(1, 1, 1, 1, 1), true, "smallest sides, hot spot on the far corner"},
      {appearance(48001, 16, 16, 0, 0), false, "image too large"},
      {appearance(0, 16, 16, 0, 0), false, "empty image"},
      {appearance(10, 256, 256, 256, 256), true, "largest sides"},
      {appearance(10, 256.5, 16, 0, 0), false, "too wide"},
      {appearance(10, 16, 256.5, 0, 0), false, "too high"},
      {appearance(10, 0.5, 16, 0, 0), false, "too narrow"},
      {appearance(10, 16, 0.5, 0, 0), false, "too low"},
      {appearance(10, 16, 16, -0.5, 0), false, "hot spot left of the image"},
      {appearance(10, 16, 16, 0, -0.5), false, "hot spot above the image"},
      {appearance(10, 16, 16, 16.5, 0), false, "hot spot right of the image"},
      {appearance(10, 16, 16, 0, 16.5), false, "hot spot below the image"},
      {appearance(10, nan, 16, 0, 0), false, "NaN width"},
      {appearance(10, 16, 16, nan, 0), false, "NaN hot spot"},
      {appearance(10, 16, inf, 0, 0), false, "infinite height"},
      {appearance(10, 16, 16, 0, inf), false, "infinite hot spot"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a.isValid(), c.valid) << c.what;
}

TEST(RemoteCursorAppearance, JsonRoundTripWithAndWithoutStyle) {
  RemoteCursorAppearance plain{Bytes{0x89, 'P', 'N', 'G', 0xff}, 24, 24.5, 3, 4.25, std::nullopt};
  json::Json j = plain.toJson();
  EXPECT_EQ(j.size(), 5u);
  EXPECT_EQ(j.at("image"), "iVBOR/8=");
  EXPECT_EQ(json::decodeText<RemoteCursorAppearance>(json::serialize(j)), plain);

  for (auto style : json::allCases<RemoteSystemCursorStyle>()) {
    RemoteCursorAppearance styled = plain;
    styled.systemStyle = style;
    json::Json sj = styled.toJson();
    EXPECT_EQ(sj.at("systemStyle"), json::enumToString(style));
    EXPECT_EQ(RemoteCursorAppearance::fromJson(sj), styled);
  }
}

TEST(RemoteCursorAppearance, SystemStyleTextIsStrict) {
  json::Json j = RemoteCursorAppearance{Bytes{1}, 1, 1, 0, 0, std::nullopt}.toJson();
  j["systemStyle"] = "iBeam";
  EXPECT_EQ(RemoteCursorAppearance::fromJson(j).systemStyle, RemoteSystemCursorStyle::iBeam);
  j["systemStyle"] = nullptr;
  EXPECT_FALSE(RemoteCursorAppearance::fromJson(j).systemStyle);
  for (json::Json bad : {json::Json("IBeam"), json::Json(""), json::Json(2), json::Json("arrow ")}) {
    j["systemStyle"] = bad;
    EXPECT_THROW(RemoteCursorAppearance::fromJson(j), json::DecodeError) << bad.dump();
  }
}

TEST(RemoteCursorAppearance, MalformedJsonFailsToDecode) {
  const json::Json base = RemoteCursorAppearance{Bytes{1, 2, 3}, 8, 8, 1, 1, std::nullopt}.toJson();
  for (const char* key : {"image", "width", "height", "hotX", "hotY"}) {
    json::Json j = base;
    j.erase(key);
    EXPECT_THROW(RemoteCursorAppearance::fromJson(j), json::DecodeError) << "without " << key;
  }
  for (json::Json image : {json::Json("AQID"), json::Json("AQI"), json::Json("AQ=D"), json::Json("A QID"),
                           json::Json::array({1, 2, 3}), json::Json(12)}) {
    json::Json j = base;
    j["image"] = image;
    if (image == "AQID") {
      EXPECT_EQ(RemoteCursorAppearance::fromJson(j).image, (Bytes{1, 2, 3}));
      continue;
    }
    EXPECT_THROW(RemoteCursorAppearance::fromJson(j), json::DecodeError) << image.dump();
  }
  json::Json j = base;
  j["hotX"] = "1";
  EXPECT_THROW(RemoteCursorAppearance::fromJson(j), json::DecodeError);
}

TEST(RemoteCursorAppearance, NonFiniteNumbersCannotBeEncoded) {
  EXPECT_THROW(appearance(1, 16, 16, std::nan(""), 0).toJson(), json::EncodeError);
  EXPECT_THROW(appearance(1, std::numeric_limits<double>::infinity(), 16, 0, 0).toJson(), json::EncodeError);
}

TEST(RemoteSystemCursorStyle, RawValuesInOrder) {
  const auto all = json::allCases<RemoteSystemCursorStyle>();
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(json::enumToString(all[0]), "arrow");
  EXPECT_EQ(json::enumToString(all[2]), "iBeam");
  EXPECT_EQ(json::enumToString(all[11]), "dragLink");
  EXPECT_EQ(json::enumFromString<RemoteSystemCursorStyle>("operationNotAllowed"),
            RemoteSystemCursorStyle::operationNotAllowed);
  EXPECT_FALSE(json::enumFromString<RemoteSystemCursorStyle>("IBeam"));
}

}  // namespace
}  // namespace quandrel
