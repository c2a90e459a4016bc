#pragma once

#include <cstdint>
#include <optional>

#include "core/remote_capture_profile.h"
#include "core/remote_frame_content_rect.h"
#include "platform/screen_capture.h"

namespace quandrel {

// Turning what a capture reports into frame geometry. Pure functions.
namespace ScreenFrameContent {

// The part of a `width` x `height` picture that holds content, given in
// pixels (`content`, as a capture reports it), clipped to the picture and
// normalised to 0...1; absent when the picture is empty, the rectangle is
// not finite, or the clipped part is not valid or narrower than one pixel
// either way.
std::optional<RemoteFrameContentRect> rect(const platform::DisplayBounds& content, std::int64_t width,
                                           std::int64_t height);

// The capture size of a window of `pointWidth` x `pointHeight` points at
// `backingScale` pixels a point: each side rounded up, then up to even (at
// least 2) when it fits the profile's width and 4096 high, else the
// profile's scaled-down dimensions.
RemoteCaptureProfile::Dimensions windowDimensions(double pointWidth, double pointHeight, double backingScale,
                                                  const RemoteCaptureProfile& profile);

}  // namespace ScreenFrameContent

namespace NativeCaptureDimensions {

// A display's size in device pixels: its point size times its pixel-to-point
// ratio clamped to 1...4 (1 when the ratio is not a number), each side
// truncated.
RemoteCaptureProfile::Dimensions pixels(const platform::CaptureDisplay& display);

}  // namespace NativeCaptureDimensions

}  // namespace quandrel
