#include "platform/linux/xcb/screen_capture_xcb.h"

#include <algorithm>

#include "platform/linux/xcb/capture_inventory_xcb.h"
#include "platform/linux/xcb/child_window_watch_xcb.h"
#include "platform/linux/xcb/screen_capture_stream_xcb.h"

namespace quandrel::platform {

namespace {

constexpr const char* kConnectionLabel = "quandrel-capture";

PlatformError noLink() { return PlatformError::failed("the display connection is down"); }

}  // namespace

Created<ScreenCaptureXcb> ScreenCaptureXcb::make(const std::string& display, Executor& queue) {
  auto connection = XcbConnection::open(display, kConnectionLabel);
  if (!connection) return std::unexpected(connection.error());
  auto link = (*connection)->linkOrError();
  if (!link) return std::unexpected(link.error());
  if (!announceCaptureExtensions(**link, false)) {
    return std::unexpected(PlatformError::unavailable("the display server lacks XFixes or DAMAGE"));
  }
  return std::unique_ptr<ScreenCaptureXcb>(new ScreenCaptureXcb(std::move(*connection), display, queue));
}

void ScreenCaptureXcb::shareableContent(
    std::function<void(std::expected<ShareableContent, PlatformError>)> completion) {
  auto answer = [&queue = queue_, completion](std::expected<ShareableContent, PlatformError> result) {
    queue.async([completion, result = std::move(result)] { completion(result); });
  };
  const bool posted = connection_->post([connection = connection_, answer] {
    auto link = connection->link();
    if (!link) return answer(std::unexpected(noLink()));
    answer(readShareableContent(*link));
  });
  if (!posted) answer(std::unexpected(PlatformError::failed("the capture service has stopped")));
}

Created<ScreenCapture::Stream> ScreenCaptureXcb::createStream(CaptureTarget target,
                                                             CaptureStreamConfiguration configuration,
                                                             Stream::Handlers handlers) {
  auto link = connection_->link();
  if (!link) return std::unexpected(noLink());
  // Only what this machine lists can be captured: an id from elsewhere that
  // names some other client's window (or nothing) is refused here.
  CaptureDisplay display;
  if (target.kind == CaptureTarget::Kind::display) {
    std::uint32_t main = 0;
    const auto displays = readCaptureDisplays(*link, main);
    auto found = std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.id == target.id; });
    if (found == displays.end()) return std::unexpected(PlatformError::failed("no such display"));
    display = *found;
  } else {
    const std::uint32_t listed = target.kind == CaptureTarget::Kind::window ? target.id : target.parent;
    const auto windows = readCaptureWindows(*link);
    if (std::none_of(windows.begin(), windows.end(), [&](const auto& w) { return w.id == listed; })) {
      return std::unexpected(PlatformError::failed("no such window"));
    }
    if (target.kind == CaptureTarget::Kind::childWindow) {
      // A child window only as the listed window's child.
      const auto children = readChildWindows(*link, listed);
      if (!children || std::none_of(children->children.begin(), children->children.end(),
                                    [&](const auto& c) { return c.id == target.id; })) {
        return std::unexpected(PlatformError::failed("no such child window"));
      }
    }
  }
  return std::make_unique<ScreenCaptureStreamXcb>(connection_, display_, queue_, target, display,
                                                  std::move(configuration), std::move(handlers));
}

std::expected<CaptureChildWindows, PlatformError> ScreenCaptureXcb::childWindows(std::uint32_t window) {
  auto link = connection_->link();
  if (!link) return std::unexpected(noLink());
  // Asked several times a second, so the window is not looked up in the
  // whole listing here: listing children reveals no pixels, and a child is
  // captured only after `createStream` checked it and its parent fully.
  if (window == link->root() || window == XCB_NONE) return std::unexpected(PlatformError::failed("no such window"));
  return readChildWindows(*link, window);
}

Created<ScreenCapture::ChildWindowWatch> ScreenCaptureXcb::watchChildWindows(std::uint32_t window,
                                                                             std::function<void()> changed) {
  // Any top-level change may concern `window`: the reports are not sorted
  // by window here, `childWindows` does that when asked again.
  (void)window;
  auto watch = ChildWindowWatchXcb::make(connection_, queue_, std::move(changed));
  if (!watch) return std::unexpected(PlatformError::failed("the capture service has stopped"));
  return watch;
}

std::optional<CursorImage> ScreenCaptureXcb::cursorImage() {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  return readCursorImage(*link);
}

}  // namespace quandrel::platform
