#pragma once

#include <memory>
#include <string>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/screen_capture.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// ScreenCapture on X11: MIT-SHM reads driven by DAMAGE, windows through
// Composite's named window pixmaps, the pointer from XFixes, displays from
// RandR monitors. Screen reading needs no grant on X11: the preflight
// answers granted.
//
// Threads: a connection of its own (its pump thread); listings run on the
// pump thread and answer on `queue`; each stream has a grab thread
// (screen_capture_stream_xcb.h).
class ScreenCaptureXcb final : public ScreenCapture {
public:
  // `display` as xcb_connect takes it (empty: $DISPLAY); `queue` must
  // outlive the service and its streams.
  static Created<ScreenCaptureXcb> make(const std::string& display, Executor& queue);

  bool preflightPermission() override { return true; }
  void shareableContent(std::function<void(std::expected<ShareableContent, PlatformError>)> completion) override;
  Created<Stream> createStream(CaptureTarget target, CaptureStreamConfiguration configuration,
                               Stream::Handlers handlers) override;
  std::optional<CursorImage> cursorImage() override;
  // Dialogs naming a window as theirs and the popups of its program.
  bool listsChildWindows() override { return true; }
  std::expected<CaptureChildWindows, PlatformError> childWindows(std::uint32_t window) override;
  // Follows the root's structure reports (child_window_watch_xcb.h).
  Created<ChildWindowWatch> watchChildWindows(std::uint32_t window, std::function<void()> changed) override;

private:
  ScreenCaptureXcb(std::shared_ptr<XcbConnection> connection, std::string display, Executor& queue)
      : connection_(std::move(connection)), display_(std::move(display)), queue_(queue) {}

  std::shared_ptr<XcbConnection> connection_;
  const std::string display_;
  Executor& queue_;
};

}  // namespace quandrel::platform
