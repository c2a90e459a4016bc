#include "core/remote_frame_content_rect.h"

#include <cmath>

namespace quandrel {
namespace {

constexpr std::string_view kX = "x";
constexpr std::string_view kY = "y";
constexpr std::string_view kWidth = "width";
constexpr std::string_view kHeight = "height";

}  // namespace

bool RemoteFrameContentRect::isValid() const {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && x >= 0 && y >= 0 &&
         width > 0 && height > 0 && x + width <= 1 && y + height <= 1;
}

bool RemoteFrameContentRect::isValid(std::int64_t frameWidth, std::int64_t frameHeight) const {
  return isValid() && width * static_cast<double>(frameWidth) >= 1 && height * static_cast<double>(frameHeight) >= 1;
}

json::Json RemoteFrameContentRect::toJson() const {
  return json::Writer().set(kX, x).set(kY, y).set(kWidth, width).set(kHeight, height).take();
}

RemoteFrameContentRect RemoteFrameContentRect::fromJson(const json::Json& j) {
  json::Reader r(j);
  return {r.required<double>(kX), r.required<double>(kY), r.required<double>(kWidth), r.required<double>(kHeight)};
}

}  // namespace quandrel
