#include "engine/wire/records/remote_cursor_appearance.h"

#include <cmath>
#include <string_view>

namespace quandrel {

namespace {

constexpr std::string_view kImage = "image";
constexpr std::string_view kCursorWidth = "width";
constexpr std::string_view kCursorHeight = "height";
constexpr std::string_view kHotX = "hotX";
constexpr std::string_view kHotY = "hotY";
constexpr std::string_view kSystemStyle = "systemStyle";

constexpr double kMinimumSide = 1;
constexpr double kMaximumSide = 256;

}  // namespace

bool RemoteCursorAppearance::isValid() const {
  if (image.empty() || image.size() > kMaximumImageBytes) return false;
  if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(hotX) || !std::isfinite(hotY)) return false;
  if (width < kMinimumSide || width > kMaximumSide || height < kMinimumSide || height > kMaximumSide) return false;
  return hotX >= 0 && hotX <= width && hotY >= 0 && hotY <= height;
}

json::Json RemoteCursorAppearance::toJson() const {
  return json::Writer()
      .set(kImage, image)
      .set(kCursorWidth, width)
      .set(kCursorHeight, height)
      .set(kHotX, hotX)
      .set(kHotY, hotY)
      .set(kSystemStyle, systemStyle)
      .take();
}

RemoteCursorAppearance RemoteCursorAppearance::fromJson(const json::Json& j) {
  json::Reader r(j);
  return RemoteCursorAppearance{r.required<Bytes>(kImage),         r.required<double>(kCursorWidth),
                                r.required<double>(kCursorHeight),       r.required<double>(kHotX),
                                r.required<double>(kHotY),         r.optional<RemoteSystemCursorStyle>(kSystemStyle)};
}

}  // namespace quandrel
