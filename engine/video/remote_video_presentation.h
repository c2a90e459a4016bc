#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/video/remote_video_draw_plan.h"
#include "engine/video/remote_video_surface.h"

namespace quandrel {

// What a video view keeps between the renderer's `present` and its own
// paints, whatever toolkit draws it: the newest picture waiting to be painted,
// the picture on screen (repainted on every expose or resize) and the
// completions of the frames in the paint under way.
//
// Every completion runs exactly once: drawn when its paint reached the
// screen, or when a newer picture arrived before it was painted (its update
// is part of the newer picture's screen update); not drawn when it is no
// longer current at paint time, the paint failed, or the view goes away.
//
// Not thread-safe: the view's own thread only.
class RemoteVideoPresentation {
public:
  struct Paint {
    std::shared_ptr<const platform::VideoPicture> picture;
    RemoteViewFrame frame;
    RemoteVideoDrawPlan plan;
  };

  RemoteVideoPresentation() = default;
  RemoteVideoPresentation(const RemoteVideoPresentation&) = delete;
  RemoteVideoPresentation& operator=(const RemoteVideoPresentation&) = delete;
  ~RemoteVideoPresentation();

  // Takes the newest picture; one still waiting completes as drawn.
  void accept(RemoteVideoSurface::Draw draw, RemoteVideoSurface::Completion completion);

  // A paint of `targetWidth` x `targetHeight` device pixels begins: the newest
  // picture when it is still current, else the one on screen, with its draw
  // plan; nothing when there is nothing to show (clear to black).
  std::optional<Paint> beginPaint(std::int64_t targetWidth, std::int64_t targetHeight);
  // The paint reached the screen: completes the frame it drew.
  void paintFinished();
  // The paint could not draw its picture: the frame completes as not drawn
  // and the picture is no longer repainted.
  void paintFailed();

  bool hasWaitingPicture() const { return waiting_.has_value(); }

private:
  struct Waiting {
    RemoteVideoSurface::Draw draw;
    RemoteVideoSurface::Completion completion;
  };
  struct Drawing {
    RemoteVideoSurface::Completion completion;
    std::optional<SharedWindowGeometry> geometry;
  };

  std::optional<Waiting> waiting_;
  std::optional<RemoteVideoSurface::Draw> shown_;
  std::vector<Drawing> drawing_;
};

}  // namespace quandrel
