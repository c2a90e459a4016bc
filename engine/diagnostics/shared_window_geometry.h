#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/remote_frame_content_rect.h"
#include "core/remote_view_codec.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// The geometry of a shared window's picture at one stage of the pipeline, for
// diagnostics: the capture source fills the capture stage, the video
// renderer the presented stage. Absent fields were not known at that stage.
struct SharedWindowGeometry {
  enum class Stage { capture, presented };

  Stage stage = Stage::capture;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<RemoteFrameContentRect> content;
  std::optional<double> captureScale;
  std::optional<double> backingScale;
  std::optional<std::int64_t> configuredWidth;
  std::optional<std::int64_t> configuredHeight;
  std::optional<std::int64_t> captureResolution;
  std::optional<bool> scalesToFit;
  std::optional<bool> independentChildren;
  std::optional<std::int64_t> childWindowCount;
  std::optional<std::array<double, 4>> rawContentRect;
  std::optional<std::array<double, 2>> sourceSize;
  std::optional<std::int64_t> decodedWidth;
  std::optional<std::int64_t> decodedHeight;
  std::optional<std::int64_t> drawableWidth;
  std::optional<std::int64_t> drawableHeight;
  std::optional<std::vector<double>> viewSize;
  std::optional<std::vector<double>> layerRect;
  std::optional<std::vector<double>> viewport;
  std::optional<double> samplingScale;
  std::optional<bool> nearestFilter;
  std::optional<RemoteViewCodec> codec;
  std::optional<bool> keyFrame;

  // Sides of the frame, the decoded image and the drawable, in pixels.
  static constexpr std::int64_t kLargestSide = 4096;
  static constexpr std::int64_t kLargestChildCount = 32;
  static constexpr double kLargestScale = 64;
  // The largest magnitude of a number in the point and pixel lists.
  static constexpr double kLargestListValue = 65536;

  // Sizes within 1...4096, a content rectangle that is valid and covers at
  // least one pixel each way, capture resolution 0...2, at most 32 child
  // layers, scales finite within (0, 64], lists of their length with finite
  // numbers of magnitude at most 65536.
  bool valid() const;

  friend bool operator==(const SharedWindowGeometry&, const SharedWindowGeometry&) = default;

  // JSON: keys are the field names, absent fields left out (null reads as
  // absent); a stage other than "capture" or "presented" or a list of the
  // wrong length fails decoding. Decoding applies no validity rule.
  json::Json toJson() const;
  static SharedWindowGeometry fromJson(const json::Json& j);
};

// The diagnostic probe a viewer attaches to a frame it submits for drawing.
// The renderer reports the presented geometry into a copy of it while
// `deadline` (uptime seconds) lies ahead, and carries `generation` untouched.
struct SharedWindowPresentationProbe {
  double deadline = 0;
  SharedWindowGeometry geometry;
  Uuid generation;

  friend bool operator==(const SharedWindowPresentationProbe&, const SharedWindowPresentationProbe&) = default;
};

}  // namespace quandrel

namespace quandrel::json {
template <>
struct EnumStrings<SharedWindowGeometry::Stage> {
  static constexpr std::array<std::pair<SharedWindowGeometry::Stage, std::string_view>, 2> table{{
      {SharedWindowGeometry::Stage::capture, "capture"},
      {SharedWindowGeometry::Stage::presented, "presented"},
  }};
};
}  // namespace quandrel::json
