#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/display_services.h"

namespace quandrel {

// The limits and the arithmetic of capturing a shared window's child windows
// (its dialogs, popups and menus), apart from any stream: pure functions of
// their arguments, `now` passed in. Any thread.
struct ChildWindowRules {
  // All child streams together are configured for at most this many pixels
  // (4096 x 4096); a new or resized child past it ends the child capture.
  static constexpr std::int64_t kPixelBudget = 16777216;
  // A child stream is at most this many pixels a side and at least kMinimumSide.
  static constexpr std::int64_t kMaximumSide = 4096;
  static constexpr std::int64_t kMinimumSide = 2;
  // More child windows than this (the window itself makes one more) end the
  // child capture instead of a cut list.
  static constexpr std::size_t kMaximumChildren = 32;
  // Recently hidden children keep their streams, at most kHiddenKept of them
  // and each for at most kHiddenKeptSeconds, so that a menu shown again
  // needs no new stream.
  static constexpr std::size_t kHiddenKept = 4;
  static constexpr double kHiddenKeptSeconds = 5.0;
  // No new stream for a child before this many seconds after it could not
  // be found or had no size...
  static constexpr double kMissingRetryDelay = 0.5;
  // ...or after its stream failed to start or stopped by itself.
  static constexpr double kFailedRetryDelay = 1.0;
  // Child windows are looked for at most this often (and this often where
  // the platform cannot report changes).
  static constexpr double kDiscoveryInterval = 0.05;
};

// A child stream's output size in pixels.
struct ChildStreamSize {
  std::int64_t width = 0;
  std::int64_t height = 0;

  std::int64_t pixels() const { return width * height; }
  friend bool operator==(const ChildStreamSize&, const ChildStreamSize&) = default;
};

// The stream size for a child of `pointWidth` x `pointHeight` points at
// `scale` pixels per point: the scale rounded up and at least 1, lowered so
// that no side exceeds kMaximumSide; each side rounded up and at least
// kMinimumSide. None when a side or the scale is not a positive finite number.
std::optional<ChildStreamSize> childStreamSize(double pointWidth, double pointHeight, double scale);

// Whether a stream of `size` fits beside streams configured for `configured`
// pixels together.
bool withinChildPixelBudget(std::int64_t configured, ChildStreamSize size);

// A child that has left the window's visible children, and since when
// (uptime seconds).
struct HiddenChild {
  std::uint32_t id = 0;
  double hiddenSince = 0;
};

// The hidden children whose streams go at `now`: all but the kHiddenKept
// hidden most recently, and any hidden for more than kHiddenKeptSeconds.
// In the order given.
std::vector<std::uint32_t> hiddenChildrenToRetire(const std::vector<HiddenChild>& hidden, double now);

// Where a child is drawn on the window's picture, in pixels of that picture:
// `frame` (points from the window's top-left corner) mapped from the
// window's `parentWidth` x `parentHeight` points onto `content` (the part of
// the picture that shows the window; the whole picture of `pictureWidth` x
// `pictureHeight` when it is not usable). Rounded to whole pixels, halves
// away from zero, at least one pixel a side. None when `frame` is not finite
// or lies absurdly far away.
struct ChildLayerRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const ChildLayerRect&, const ChildLayerRect&) = default;
};
std::optional<ChildLayerRect> childLayerRect(const platform::DisplayBounds& frame, double parentWidth,
                                             double parentHeight, const platform::DisplayBounds& content,
                                             std::int64_t pictureWidth, std::int64_t pictureHeight);

}  // namespace quandrel
