#include "engine/video/remote_video_draw_plan.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

bool samplesNearest(bool integralPixels, double scale) {
  if (!integralPixels || !std::isfinite(scale) || scale < 0.999999) return false;
  return std::abs(scale - std::round(scale)) < 0.001;
}

}  // namespace

RemoteVideoDrawPlan planRemoteVideoDraw(const RemoteViewFrame& frame, std::int64_t targetWidth,
                                        std::int64_t targetHeight, bool integralPixels) {
  RemoteVideoDrawPlan plan;
  plan.region = frame.resolvedContentRect();
  plan.contentWidth = static_cast<double>(frame.width) * plan.region.width;
  plan.contentHeight = static_cast<double>(frame.height) * plan.region.height;
  const auto tw = static_cast<double>(std::max<std::int64_t>(targetWidth, 0));
  const auto th = static_cast<double>(std::max<std::int64_t>(targetHeight, 0));
  plan.samplingScale = std::min(th / plan.contentHeight, tw / plan.contentWidth);
  if (integralPixels) {
    plan.viewport = RemoteWindowGeometry::pixelFittedRect(plan.contentWidth, plan.contentHeight, {0, 0, tw, th}, 1);
  } else if (std::isfinite(plan.samplingScale)) {
    const double width = plan.contentWidth * plan.samplingScale;
    const double height = plan.contentHeight * plan.samplingScale;
    plan.viewport = GeometryRect{(tw - width) * 0.5, (th - height) * 0.5, width, height};
  }
  plan.nearestFilter = samplesNearest(integralPixels, plan.samplingScale);
  return plan;
}

SharedWindowGeometry presentedGeometry(const RemoteViewFrame& frame, const RemoteVideoDrawPlan& plan,
                                       std::int64_t decodedWidth, std::int64_t decodedHeight,
                                       std::int64_t targetWidth, std::int64_t targetHeight) {
  SharedWindowGeometry geometry;
  geometry.stage = SharedWindowGeometry::Stage::presented;
  geometry.width = frame.width;
  geometry.height = frame.height;
  geometry.content = frame.contentRect;
  geometry.decodedWidth = decodedWidth;
  geometry.decodedHeight = decodedHeight;
  geometry.drawableWidth = targetWidth;
  geometry.drawableHeight = targetHeight;
  geometry.viewport = std::vector<double>{plan.viewport.x, plan.viewport.y, plan.viewport.width, plan.viewport.height};
  geometry.samplingScale = plan.samplingScale;
  geometry.nearestFilter = plan.nearestFilter;
  geometry.codec = frame.resolvedCodec();
  geometry.keyFrame = frame.keyFrame;
  return geometry;
}

SharedWindowGeometry mergePresentedGeometry(const SharedWindowGeometry& previous, SharedWindowGeometry presented) {
  presented.viewSize = previous.viewSize;
  presented.layerRect = previous.layerRect;
  presented.backingScale = previous.backingScale;
  return presented;
}

}  // namespace quandrel
