#pragma once

#include <cstdint>

#include "core/remote_frame_content_rect.h"
#include "core/remote_view_frame.h"
#include "engine/diagnostics/shared_window_geometry.h"
#include "engine/video/remote_window_geometry.h"

namespace quandrel {

// Where and how one decoded frame is drawn into a target of `targetWidth` x
// `targetHeight` pixels: the part of the picture sampled, the viewport it
// fills and the filter. Everything outside the viewport is cleared black.
struct RemoteVideoDrawPlan {
  // The sampled part of the picture, in fractions of its size (texture
  // coordinates `region.x + uv * region.width`, ...).
  RemoteFrameContentRect region;
  // The content size in source pixels.
  double contentWidth = 0;
  double contentHeight = 0;
  // The fit scale: min(target height / content height, target width / content width).
  double samplingScale = 0;
  // The viewport in target pixels, origin at the top left.
  GeometryRect viewport;
  // Nearest-neighbour sampling: only with integral pixels at a whole-number scale.
  bool nearestFilter = false;

  friend bool operator==(const RemoteVideoDrawPlan&, const RemoteVideoDrawPlan&) = default;
};

// The draw of `frame` into the target. The region is the frame's content
// rectangle when it is valid and covers at least one source pixel each way,
// otherwise the whole frame. The content is fitted with its aspect kept and
// centred; with `integralPixels` its edges snap to whole target pixels, and a
// scale within 0.001 of a whole number (at least 1) samples nearest-neighbour.
RemoteVideoDrawPlan planRemoteVideoDraw(const RemoteViewFrame& frame, std::int64_t targetWidth,
                                        std::int64_t targetHeight, bool integralPixels);

// The presented-stage geometry of a draw, for a diagnostic probe: the frame's
// size, content rectangle as received, codec (JPEG when absent) and key-frame
// flag as received; the decoded and target sizes; the plan's viewport, scale
// and filter. Every other field is absent.
SharedWindowGeometry presentedGeometry(const RemoteViewFrame& frame, const RemoteVideoDrawPlan& plan,
                                       std::int64_t decodedWidth, std::int64_t decodedHeight,
                                       std::int64_t targetWidth, std::int64_t targetHeight);

// The probe's geometry after a draw: `presented`, keeping the previous
// geometry's view facts the draw does not know (view size, layer rectangle,
// backing scale).
SharedWindowGeometry mergePresentedGeometry(const SharedWindowGeometry& previous, SharedWindowGeometry presented);

}  // namespace quandrel
