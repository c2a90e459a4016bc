#pragma once

#include <memory>

#include "engine/remoteapps/window_frame_source.h"
#include "engine/video/native_screen_frame_source.h"
#include "engine/video/screen_sharing.h"

namespace quandrel {

// A window stream's source on this computer's screen capture: the window
// capture of NativeScreenFrameSource behind application sharing's
// WindowFrameSource.
class WindowStreamSource final : public WindowFrameSource {
public:
  explicit WindowStreamSource(std::shared_ptr<NativeScreenFrameSource> source) : source_(std::move(source)) {}

  // Window sources on `sharing` (held); null sources where it cannot capture.
  static WindowSourceFactory factory(std::shared_ptr<ScreenSharing> sharing);

  void start(RemoteViewQuality quality, Gate shouldCapture, FrameHandler onFrame, StopHandler onStopped) override {
    source_->start(quality, std::move(shouldCapture), std::move(onFrame), std::move(onStopped));
  }
  void stop() override { source_->stop(); }
  void requestKeyFrame() override { source_->requestKeyFrame(); }
  void disableHEVC() override { source_->disableHEVC(); }
  void fallBackToJPEG() override { source_->fallBackToJPEG(); }
  void resizeWindow(const DisplayPacket& bounds) override { source_->resizeWindow(bounds); }
  void leaveOutChildWindows(std::set<std::uint32_t> windows) override {
    source_->leaveOutChildWindows(std::move(windows));
  }

private:
  std::shared_ptr<NativeScreenFrameSource> source_;
};

inline WindowSourceFactory WindowStreamSource::factory(std::shared_ptr<ScreenSharing> sharing) {
  if (!sharing || !sharing->canCapture()) return nullptr;
  return [sharing = std::move(sharing)](const WindowStreamRequest& request) -> std::shared_ptr<WindowFrameSource> {
    auto source = sharing->makeWindowSource(request.peer, request.session, request.window, request.excludeChildWindows);
    if (!source) return nullptr;
    return std::make_shared<WindowStreamSource>(std::move(source));
  };
}

}  // namespace quandrel
