#pragma once

#include <cstdint>
#include <optional>

#include "core/remote_view_quality.h"

namespace quandrel {

// The capture and encoder settings a quality stands for.
struct RemoteCaptureProfile {
  // A capture size in pixels.
  struct Dimensions {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const Dimensions&, const Dimensions&) = default;
  };

  std::int64_t maximumWidth = 0;     // widest capture, pixels
  std::int64_t framesPerSecond = 0;  // capture and encode rate
  std::int64_t bitrate = 0;          // average encoder bit rate, bits per second
  double jpegQuality = 0;            // JPEG compression quality, 0 to 1

  // The quality's profile; a requested frame rate within 1...120 replaces
  // the quality's default, any other request is ignored.
  explicit RemoteCaptureProfile(RemoteViewQuality quality, std::optional<std::int64_t> requestedRate = std::nullopt);

  // The frame rate a viewer asks for: 120 for low latency, otherwise the
  // display's refresh rate rounded (halves away from zero) into 1...120, and
  // 60 when the refresh rate is not a positive finite number.
  static std::int64_t viewerFrameRate(bool lowLatency, double refreshRate);

  // The capture size for a source of the given pixel size: scaled down to fit
  // `maximumWidth` wide and 4096 high, never enlarged, each side even and at
  // least 2. A side of 0 or less gives 2 x 2.
  Dimensions dimensions(std::int64_t pixelWidth, std::int64_t pixelHeight) const;

  friend bool operator==(const RemoteCaptureProfile&, const RemoteCaptureProfile&) = default;

private:
  RemoteCaptureProfile(std::int64_t maximumWidth, std::int64_t framesPerSecond, std::int64_t bitrate,
                       double jpegQuality)
      : maximumWidth(maximumWidth), framesPerSecond(framesPerSecond), bitrate(bitrate), jpegQuality(jpegQuality) {}
  static RemoteCaptureProfile rowOf(RemoteViewQuality quality);
};

}  // namespace quandrel
