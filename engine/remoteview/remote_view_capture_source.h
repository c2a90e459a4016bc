#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/remote_view_quality.h"

namespace quandrel {

// A capture source as the view sessions of the sharing side drive it: one
// per outgoing session, made by the coordinator's factory, started once,
// stopped once by whichever ending comes first. The video pipeline's screen
// source is adapted to it where the coordinator is built; frames go from
// the source to the sharing side's frame route, which is not part of this
// interface.
class RemoteViewCaptureSource {
public:
  // The source ended by itself; the reason, when there is one, is user text.
  using StopHandler = std::function<void(const std::optional<std::string>& reason)>;

  virtual ~RemoteViewCaptureSource() = default;

  // Begins capturing at `quality`. Before each frame the source asks
  // `shouldCapture` (any thread) and skips the frame on false. `onStopped`
  // runs at most once, on any thread, when the source ends by itself.
  virtual void start(RemoteViewQuality quality, std::function<bool()> shouldCapture, StopHandler onStopped) = 0;
  // Ends capturing; idempotent; `onStopped` is not called for it.
  virtual void stop() = 0;
  // The next frame is to be a key frame.
  virtual void requestKeyFrame() = 0;
};

using RemoteViewSource = std::shared_ptr<RemoteViewCaptureSource>;

}  // namespace quandrel
