#include "engine/video/remote_video_presentation.h"

#include <utility>

namespace quandrel {

RemoteVideoPresentation::~RemoteVideoPresentation() {
  if (waiting_) waiting_->completion(false, std::nullopt);
  for (Drawing& drawing : drawing_) drawing.completion(false, std::nullopt);
}

void RemoteVideoPresentation::accept(RemoteVideoSurface::Draw draw, RemoteVideoSurface::Completion completion) {
  if (waiting_) waiting_->completion(true, std::nullopt);
  waiting_ = Waiting{std::move(draw), std::move(completion)};
}

std::optional<RemoteVideoPresentation::Paint> RemoteVideoPresentation::beginPaint(std::int64_t targetWidth,
                                                                                  std::int64_t targetHeight) {
  std::optional<Waiting> waiting = std::exchange(waiting_, std::nullopt);
  bool fresh = false;
  if (waiting) {
    if (!waiting->draw.isCurrent || waiting->draw.isCurrent()) {
      shown_ = waiting->draw;
      fresh = true;
    } else {
      waiting->completion(false, std::nullopt);
    }
  }
  if (!shown_) return std::nullopt;
  Paint paint{shown_->picture, shown_->frame,
              planRemoteVideoDraw(shown_->frame, targetWidth, targetHeight, shown_->integralPixels)};
  if (fresh) {
    std::optional<SharedWindowGeometry> geometry;
    if (shown_->wantsGeometry) {
      geometry = presentedGeometry(paint.frame, paint.plan, paint.picture->width, paint.picture->height, targetWidth,
                                   targetHeight);
    }
    drawing_.push_back(Drawing{std::move(waiting->completion), std::move(geometry)});
  }
  return paint;
}

void RemoteVideoPresentation::paintFinished() {
  std::vector<Drawing> done = std::exchange(drawing_, {});
  for (Drawing& drawing : done) drawing.completion(true, std::move(drawing.geometry));
}

void RemoteVideoPresentation::paintFailed() {
  shown_.reset();
  std::vector<Drawing> done = std::exchange(drawing_, {});
  for (Drawing& drawing : done) drawing.completion(false, std::nullopt);
}

}  // namespace quandrel
