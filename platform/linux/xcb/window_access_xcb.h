#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/window_access.h"

namespace quandrel::platform {

// WindowAccess over the Extended Window Manager Hints: the manager's client
// lists for the windows and their stacking, each client's own properties
// (_NET_WM_PID, _GTK_APPLICATION_ID, WM_CLASS, _NET_WM_NAME or WM_NAME,
// _NET_WM_WINDOW_TYPE, _NET_WM_STATE, _NET_WM_WINDOW_OPACITY) for what it
// is, _NET_ACTIVE_WINDOW for the focus, and the _NET_ACTIVE_WINDOW and
// _NET_MOVERESIZE_WINDOW client messages (as a pager sends them) for
// activation and resizing. Points are pixels; the scale comes from Xft.dpi.
//
// Threads: every call from any thread, on the shared connection of the
// windows role; a listing pipelines its requests. A watch reports on that
// connection's pump.
class WindowAccessXcb final : public WindowAccess {
public:
  // Failed when the display cannot be reached. A display without a window
  // manager is accepted: `windowManagerPresent` says so, and one may start
  // later.
  static Created<WindowAccessXcb> make(std::shared_ptr<XcbConnection> connection);

  bool windowManagerPresent() override;
  std::vector<AccessWindow> windows(std::optional<std::int32_t> pid) override;
  std::optional<AccessWindow> window(std::uint32_t id) override;
  std::vector<AccessWindow> windows(const std::vector<std::uint32_t>& ids) override;
  std::optional<std::uint32_t> activeWindow() override;
  std::optional<std::uint32_t> windowAt(double x, double y) override;
  // The window's children as its capture finds them (override-redirect
  // windows of its client, transients of it).
  bool popupAt(std::uint32_t window, double x, double y) override;
  double backingScale(const DisplayBounds& frame) override;
  bool requestActivation(std::uint32_t id) override;
  bool requestResize(std::uint32_t id, double width, double height) override;
  bool markOwn(std::uint32_t id, OwnWindow kind) override;
  // WindowWatchXcb on the connection of the windows role.
  Created<Watch> watchWindows(std::function<void()> changed) override;

private:
  explicit WindowAccessXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}

  const std::shared_ptr<XcbConnection> connection_;
  // The scale read last and when (uptime seconds): read at most once a
  // second, as listings ask it for every window.
  std::mutex scaleMutex_;
  std::optional<std::pair<double, double>> scale_;
};

}  // namespace quandrel::platform
