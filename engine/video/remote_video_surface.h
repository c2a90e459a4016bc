#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/remote_view_frame.h"
#include "engine/diagnostics/shared_window_geometry.h"
#include "platform/video_picture.h"

namespace quandrel {

// Where the renderer's pictures appear: a toolkit view that draws each picture
// with the draw plan (planRemoteVideoDraw) for its own size in device pixels,
// cleared black around it.
//
// Threads: `present` is called on the renderer's decode queue and must return
// at once; the surface draws on its own thread and then calls the
// completion there. The completion runs exactly once per `present` (a
// surface destroyed first completes with `completed` false).
class RemoteVideoSurface {
public:
  struct Draw {
    std::shared_ptr<const platform::VideoPicture> picture;
    RemoteViewFrame frame;
    // Snap to whole pixels and sample nearest at whole-number scales.
    bool integralPixels = false;
    // Report the presented geometry (presentedGeometry) to the completion.
    bool wantsGeometry = false;
    // Checked on the surface's thread just before drawing: false means the
    // picture's session is no longer shown and it must not be drawn.
    std::function<bool()> isCurrent;
    // Where known: `picture` is the same as `previous` (the picture this
    // surface was handed before it) outside `changed`, so a surface that
    // kept its work on `previous` redoes only that much.
    std::shared_ptr<const platform::VideoPicture> previous;
    std::optional<platform::PictureRect> changed;
    // With `changed`, where the renderer has it: the part of `picture` in
    // `changed` as the frame brought it (BGRA), which a surface that draws
    // BGRA may copy as it is.
    std::shared_ptr<const platform::VideoPicture> part;
  };

  // `completed`: the picture reached the screen (or was coalesced into a
  // newer picture's screen update); false when it could not be drawn or was
  // dropped as no longer current. `geometry` only when asked for and drawn.
  using Completion = std::function<void(bool completed, std::optional<SharedWindowGeometry> geometry)>;

  virtual ~RemoteVideoSurface() = default;

  // Takes one picture to show. False, with the completion not called, when
  // the surface has nothing to draw into now (no drawable): the frame fails.
  virtual bool present(Draw draw, Completion completion) = 0;
};

}  // namespace quandrel
