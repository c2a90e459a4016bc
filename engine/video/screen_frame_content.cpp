#include "engine/video/screen_frame_content.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

constexpr double kMaximumCaptureHeight = 4096;
constexpr double kMaximumPixelScale = 4;

std::int64_t evenUp(double side) {
  auto value = static_cast<std::int64_t>(side);
  if (value % 2 != 0) ++value;
  return std::max<std::int64_t>(2, value);
}

}  // namespace

std::optional<RemoteFrameContentRect> ScreenFrameContent::rect(const platform::DisplayBounds& content,
                                                               std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  for (double v : {content.x, content.y, content.width, content.height}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double w = double(width);
  const double h = double(height);
  const double left = std::max(0.0, content.x);
  const double top = std::max(0.0, content.y);
  const double right = std::min(content.x + content.width, w);
  const double bottom = std::min(content.y + content.height, h);
  RemoteFrameContentRect result{left / w, top / h, (right - left) / w, (bottom - top) / h};
  if (!result.isValid(width, height)) return std::nullopt;
  return result;
}

RemoteCaptureProfile::Dimensions ScreenFrameContent::windowDimensions(double pointWidth, double pointHeight,
                                                                      double backingScale,
                                                                      const RemoteCaptureProfile& profile) {
  const double w = std::ceil(pointWidth * backingScale);
  const double h = std::ceil(pointHeight * backingScale);
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return {2, 2};
  if (w <= double(profile.maximumWidth) && h <= kMaximumCaptureHeight) return {evenUp(w), evenUp(h)};
  return profile.dimensions(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h));
}

RemoteCaptureProfile::Dimensions NativeCaptureDimensions::pixels(const platform::CaptureDisplay& display) {
  const double modeWidth = std::max(1.0, display.pointWidth);
  double scale = double(display.pixelWidth) / modeWidth;
  if (!(scale >= 1)) scale = 1;
  scale = std::min(scale, kMaximumPixelScale);
  return {static_cast<std::int64_t>(display.pointWidth * scale), static_cast<std::int64_t>(display.pointHeight * scale)};
}

}  // namespace quandrel
