#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/remote_frame_content_rect.h"
#include "core/remote_view_codec.h"
#include "core/remote_view_quality.h"
#include "runtime/bytes.h"

#include "engine/video/capture_end.h"

namespace quandrel {

// One encoded captured frame.
struct CapturedRemoteFrame {
  // A "QDH1" packet (h264), a "QDE1" packet (hevc) or a complete JPEG file.
  Bytes data;
  std::int64_t width = 0;
  std::int64_t height = 0;
  RemoteViewCodec codec = RemoteViewCodec::jpeg;
  // Decodes without earlier frames; always true for jpeg.
  bool keyFrame = true;
  // Uptime seconds when the captured picture was accepted for encoding.
  std::optional<double> captureUptime;
  // Uptime seconds at which the picture was shown here; only while latency
  // tracing is on.
  std::optional<double> displayUptime;
  // Window capture: the part of the picture that holds window content.
  // Display capture, a partial frame (jpeg, `keyFrame` false): the part of
  // the picture that `data` shows, which is all that changed.
  std::optional<RemoteFrameContentRect> contentRect;

  friend bool operator==(const CapturedRemoteFrame&, const CapturedRemoteFrame&) = default;
};

// A capture source as the remote-view coordinator sees it.
//
// Threads: every call from any thread, returning at once. The closures given
// to `start` may be called from any thread; `shouldCapture` is called with
// the source's lock held and must not call back into the source.
class RemoteFrameSource {
public:
  using Gate = std::function<bool()>;
  using FrameHandler = std::function<void(CapturedRemoteFrame)>;
  // The reason a capture ended: absent for an orderly stop, else why, for the
  // person watching.
  using StopHandler = std::function<void(std::optional<CaptureEnd>)>;

  virtual ~RemoteFrameSource() = default;
  // Starts capturing at `quality`: each frame is offered to `shouldCapture`
  // first, encoded frames go to `onFrame`, and the end is reported once to
  // `onStopped`.
  virtual void start(RemoteViewQuality quality, Gate shouldCapture, FrameHandler onFrame, StopHandler onStopped) = 0;
  virtual void stop() = 0;
  // The next frame decodes by itself.
  virtual void requestKeyFrame() {}
};

}  // namespace quandrel
