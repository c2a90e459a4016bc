#include "engine/wire/records/display_packet.h"

#include <cmath>
#include <string_view>

namespace quandrel {

namespace {

constexpr std::string_view kX = "x";
constexpr std::string_view kY = "y";
constexpr std::string_view kWidth = "width";
constexpr std::string_view kHeight = "height";

}  // namespace

bool DisplayPacket::isValid() const {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return false;
  if (!(width > 0) || !(height > 0)) return false;
  if (std::fabs(x) > kMaximumCoordinate || std::fabs(y) > kMaximumCoordinate) return false;
  return width <= kMaximumCoordinate && height <= kMaximumCoordinate;
}

json::Json DisplayPacket::toJson() const {
  return json::Writer().set(kX, x).set(kY, y).set(kWidth, width).set(kHeight, height).take();
}

DisplayPacket DisplayPacket::fromJson(const json::Json& j) {
  json::Reader r(j);
  return DisplayPacket{r.required<double>(kX), r.required<double>(kY), r.required<double>(kWidth),
                       r.required<double>(kHeight)};
}

}  // namespace quandrel
