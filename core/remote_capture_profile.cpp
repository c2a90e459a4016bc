#include "core/remote_capture_profile.h"

#include <algorithm>
#include <cmath>

namespace quandrel {
namespace {

constexpr std::int64_t kMaximumFrameRate = 120;
constexpr std::int64_t kFallbackFrameRate = 60;
constexpr double kMaximumCaptureHeight = 4096;

// A scaled side as an even pixel count of at least 2. Values far beyond any
// capture size are held below the integer range before converting.
std::int64_t evenSide(double scaled) {
  if (!(scaled >= 3)) return 2;
  const double capped = std::min(std::trunc(scaled), 0x1p62);
  return static_cast<std::int64_t>(capped) & ~std::int64_t{1};
}

}  // namespace

RemoteCaptureProfile RemoteCaptureProfile::rowOf(RemoteViewQuality quality) {
  switch (quality) {
    case RemoteViewQuality::dataSaver:
      return RemoteCaptureProfile(1280, 30, 4000000, 0.72);
    case RemoteViewQuality::balanced:
      return RemoteCaptureProfile(1920, 120, 20000000, 0.88);
    case RemoteViewQuality::best:
      return RemoteCaptureProfile(4096, 120, 60000000, 0.95);
  }
  return RemoteCaptureProfile(1920, 120, 20000000, 0.88);
}

RemoteCaptureProfile::RemoteCaptureProfile(RemoteViewQuality quality, std::optional<std::int64_t> requestedRate)
    : RemoteCaptureProfile(rowOf(quality)) {
  if (requestedRate && *requestedRate >= 1 && *requestedRate <= kMaximumFrameRate) framesPerSecond = *requestedRate;
}

std::int64_t RemoteCaptureProfile::viewerFrameRate(bool lowLatency, double refreshRate) {
  if (lowLatency) return kMaximumFrameRate;
  if (!std::isfinite(refreshRate) || refreshRate <= 0) return kFallbackFrameRate;
  const double rounded = std::clamp(std::round(refreshRate), 1.0, static_cast<double>(kMaximumFrameRate));
  return static_cast<std::int64_t>(rounded);
}

RemoteCaptureProfile::Dimensions RemoteCaptureProfile::dimensions(std::int64_t pixelWidth,
                                                                  std::int64_t pixelHeight) const {
  if (pixelWidth <= 0 || pixelHeight <= 0) return {2, 2};
  const double width = static_cast<double>(pixelWidth);
  const double height = static_cast<double>(pixelHeight);
  const double scale = std::min({static_cast<double>(maximumWidth) / width, 1.0, kMaximumCaptureHeight / height});
  return {evenSide(width * scale), evenSide(height * scale)};
}

}  // namespace quandrel
