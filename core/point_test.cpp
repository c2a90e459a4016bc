#include "core/point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace {

TEST(Point, FinitenessAndFloatingPointEquality) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE((Point{-3, 1e300}).isFinite());
  EXPECT_FALSE((Point{nan, 0}).isFinite());
  EXPECT_FALSE((Point{0, -inf}).isFinite());

  const Point withNaN{nan, 1};
  EXPECT_FALSE(withNaN == withNaN);
  EXPECT_EQ((Point{0.0, 1}), (Point{-0.0, 1}));
  EXPECT_NE((Point{1, 2}), (Point{2, 1}));
}

TEST(Point, JsonHasBothKeysRequired) {
  EXPECT_EQ(json::serialize(json::encode(Point{1.5, -2})), R"({"x":1.5,"y":-2.0})");
  EXPECT_EQ(json::decodeText<Point>(R"({"y":4,"x":-0.25,"z":1})"), (Point{-0.25, 4}));
  for (const char* text : {R"({"x":1})", R"({"x":1,"y":null})", R"({"x":"1","y":2})", R"([1,2])"})
    EXPECT_THROW(json::decodeText<Point>(text), json::DecodeError) << text;
  EXPECT_THROW(json::encode(Point{std::nan(""), 0}), json::EncodeError);
}

}  // namespace
}  // namespace quandrel
