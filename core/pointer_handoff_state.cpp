#include "core/pointer_handoff_state.h"

#include <algorithm>
#include <cmath>

namespace quandrel {
namespace {

double clampInto(double value, double dimension, double inset) {
  return std::min(dimension - inset, std::max(inset, value));
}

}  // namespace

std::optional<PointerHandoffState> PointerHandoffState::make(Size source, Size target, HandoffEdge edge) {
  if (!source.isValid() || !target.isValid()) return std::nullopt;
  return PointerHandoffState(source, target, edge);
}

PointerHandoffState::PointerHandoffState(Size source, Size target, HandoffEdge edge)
    : source_(source),
      target_(target),
      edge_(edge),
      inset_(std::min({1.0, source.width * 0.5, source.height * 0.5, target.width * 0.5, target.height * 0.5})) {}

Point PointerHandoffState::targetEntry(Point p) const {
  const double sw = source_.width, sh = source_.height, tw = target_.width, th = target_.height;
  switch (edge_) {
    case HandoffEdge::left: return {tw - inset_, clampInto(p.y / sh * th, th, inset_)};
    case HandoffEdge::right: return {inset_, clampInto(p.y / sh * th, th, inset_)};
    case HandoffEdge::top: return {clampInto(p.x / sw * tw, tw, inset_), th - inset_};
    case HandoffEdge::bottom: return {clampInto(p.x / sw * tw, tw, inset_), inset_};
  }
  return p;
}

Point PointerHandoffState::sourceEntry(Point p) const {
  const double sw = source_.width, sh = source_.height, tw = target_.width, th = target_.height;
  switch (edge_) {
    case HandoffEdge::left: return {inset_, clampInto(p.y / th * sh, sh, inset_)};
    case HandoffEdge::right: return {sw - inset_, clampInto(p.y / th * sh, sh, inset_)};
    case HandoffEdge::top: return {clampInto(p.x / tw * sw, sw, inset_), inset_};
    case HandoffEdge::bottom: return {clampInto(p.x / tw * sw, sw, inset_), sh - inset_};
  }
  return p;
}

Point PointerHandoffState::boundedToTarget(Point p) const {
  return {std::clamp(p.x, 0.0, target_.width), std::clamp(p.y, 0.0, target_.height)};
}

PointerHandoffResult PointerHandoffState::observe(Point sourcePoint, Point movement) {
  const double x = sourcePoint.x, y = sourcePoint.y, dx = movement.x, dy = movement.y;
  if (remotePoint_ || !sourcePoint.isFinite() || !movement.isFinite()) return PointerHandoffResult::local();
  if (x < 0 || x > source_.width || y < 0 || y > source_.height) return PointerHandoffResult::local();

  bool leaves = false;
  switch (edge_) {
    case HandoffEdge::left: leaves = x <= inset_ && dx < 0; break;
    case HandoffEdge::right: leaves = x >= source_.width - inset_ && dx > 0; break;
    case HandoffEdge::top: leaves = y <= inset_ && dy < 0; break;
    case HandoffEdge::bottom: leaves = y >= source_.height - inset_ && dy > 0; break;
  }
  if (!leaves) return PointerHandoffResult::local();

  // The part of the movement across the edge carries on onto the target.
  const Point entry = targetEntry(sourcePoint);
  const bool horizontal = edge_ == HandoffEdge::left || edge_ == HandoffEdge::right;
  const Point p = boundedToTarget(horizontal ? Point{entry.x + dx, entry.y} : Point{entry.x, entry.y + dy});
  remotePoint_ = p;
  return PointerHandoffResult::remote(p);
}

PointerHandoffResult PointerHandoffState::moveRemote(Point movement) {
  if (!remotePoint_ || !movement.isFinite()) return PointerHandoffResult::local();
  const Point q{remotePoint_->x + movement.x, remotePoint_->y + movement.y};

  bool comesBack = false;
  switch (edge_) {
    case HandoffEdge::left: comesBack = q.x >= target_.width; break;
    case HandoffEdge::right: comesBack = q.x <= 0; break;
    case HandoffEdge::top: comesBack = q.y >= target_.height; break;
    case HandoffEdge::bottom: comesBack = q.y <= 0; break;
  }
  if (comesBack) {
    remotePoint_.reset();
    return PointerHandoffResult::returned(sourceEntry(q));
  }
  remotePoint_ = boundedToTarget(q);
  return PointerHandoffResult::remote(*remotePoint_);
}

Point PointerHandoffState::localReturnPoint() const {
  if (remotePoint_) return sourceEntry(*remotePoint_);
  return sourceEntry(targetEntry(Point{source_.width * 0.5, source_.height * 0.5}));
}

}  // namespace quandrel
