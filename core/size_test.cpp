#include "core/size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace {

TEST(Size, ValidOnlyWithBothDimensionsFiniteAndPositive) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Size size;
    bool valid;
  };
  const Case cases[] = {
      {{1, 1}, true},   {{0.001, 1e300}, true}, {{0, 10}, false},          {{10, 0}, false},
      {{-1, 10}, false}, {{10, inf}, false},    {{std::nan(""), 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.size.isValid(), c.valid) << c.size.width << "x" << c.size.height;
  EXPECT_FALSE((Size{std::nan(""), 1}) == (Size{std::nan(""), 1}));
}

TEST(Size, JsonHasBothKeysRequired) {
  EXPECT_EQ(json::serialize(json::encode(Size{1920, 1080.5})), R"({"height":1080.5,"width":1920.0})");
  EXPECT_EQ(json::decodeText<Size>(R"({"width":3,"height":4})"), (Size{3, 4}));
  for (const char* text : {R"({"width":3})", R"({"height":4})", R"({"width":3,"height":true})"})
    EXPECT_THROW(json::decodeText<Size>(text), json::DecodeError) << text;
}

}  // namespace
}  // namespace quandrel
