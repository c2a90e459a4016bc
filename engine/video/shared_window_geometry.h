#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/remote_frame_content_rect.h"
#include "core/remote_view_codec.h"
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

  friend bool operator==(const SharedWindowGeometry&, const SharedWindowGeometry&) = default;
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
