#include "engine/remoteview/remote_view_stall_watch.h"

namespace quandrel {

void RemoteViewStallWatch::started(double now) {
  watching_ = true;
  stalled_ = false;
  lastFrame_ = now;
}

std::optional<RemoteViewStallWatch::Change> RemoteViewStallWatch::frame(double now) {
  if (!watching_) return std::nullopt;
  lastFrame_ = now;
  if (!stalled_) return std::nullopt;
  stalled_ = false;
  return Change::resumed;
}

std::optional<RemoteViewStallWatch::Change> RemoteViewStallWatch::check(double now) {
  if (!watching_ || stalled_ || now - lastFrame_ < kStallAfter) return std::nullopt;
  stalled_ = true;
  return Change::stalled;
}

}  // namespace quandrel
