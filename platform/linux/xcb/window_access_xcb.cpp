#include "platform/linux/xcb/window_access_xcb.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

#include "platform/linux/xcb/capture_inventory_xcb.h"
#include "platform/linux/xcb/ewmh_windows.h"
#include "platform/linux/xcb/window_watch_xcb.h"

namespace quandrel::platform {

namespace {

// The hints' source indication of a pager: honoured without
// focus-stealing prevention.
constexpr std::uint32_t kSourcePager = 2;
// _NET_MOVERESIZE_WINDOW: the window's own gravity, width and height given,
// position kept.
constexpr std::uint32_t kResizeFlags = (1u << 10) | (1u << 11) | (kSourcePager << 12);
constexpr double kLargestSide = 32767;
constexpr double kScaleValidity = 1.0;

}  // namespace

Created<WindowAccessXcb> WindowAccessXcb::make(std::shared_ptr<XcbConnection> connection) {
  auto link = connection->linkOrError();
  if (!link) return std::unexpected(link.error());
  return std::unique_ptr<WindowAccessXcb>(new WindowAccessXcb(std::move(connection)));
}

Created<WindowAccess::Watch> WindowAccessXcb::watchWindows(std::function<void()> changed) {
  auto watch = WindowWatchXcb::make(connection_, std::move(changed));
  if (!watch) return std::unexpected(PlatformError::failed("the display connection has ended"));
  return watch;
}

bool WindowAccessXcb::windowManagerPresent() {
  auto link = connection_->link();
  return link && ewmhManagerPresent(*link);
}

std::vector<AccessWindow> WindowAccessXcb::windows(std::optional<std::int32_t> pid) {
  auto link = connection_->link();
  if (!link) return {};
  const auto clients = ewmhStackedClients(*link);
  std::vector<AccessWindow> found;
  found.reserve(clients.size());
  for (auto& read : ewmhReadWindows(*link, clients)) {
    if (!pid || read.window.pid == *pid) found.push_back(std::move(read.window));
  }
  return found;
}

// Read only while the manager still lists it: an unmanaged window is no
// window of an application any more.
std::optional<AccessWindow> WindowAccessXcb::window(std::uint32_t id) {
  auto read = windows(std::vector<std::uint32_t>{id});
  if (read.empty()) return std::nullopt;
  return std::move(read.front());
}

std::vector<AccessWindow> WindowAccessXcb::windows(const std::vector<std::uint32_t>& ids) {
  auto link = connection_->link();
  if (!link) return {};
  const auto clients = ewmhClientsInOrder(*link);
  std::vector<xcb_window_t> managed;
  for (std::uint32_t id : ids) {
    if (id != XCB_WINDOW_NONE && std::find(clients.begin(), clients.end(), id) != clients.end()) managed.push_back(id);
  }
  std::vector<AccessWindow> found;
  for (auto& read : ewmhReadWindows(*link, managed)) found.push_back(std::move(read.window));
  return found;
}

std::optional<std::uint32_t> WindowAccessXcb::activeWindow() {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  return ewmhActiveWindow(*link);
}

std::optional<std::uint32_t> WindowAccessXcb::windowAt(double x, double y) {
  for (const auto& w : windows(std::nullopt)) {
    if (w.onScreen && x >= w.frame.x && y >= w.frame.y && x < w.frame.x + w.frame.width &&
        y < w.frame.y + w.frame.height) {
      return w.id;
    }
  }
  return std::nullopt;
}

bool WindowAccessXcb::popupAt(std::uint32_t window, double x, double y) {
  auto link = connection_->link();
  if (!link || window == XCB_WINDOW_NONE) return false;
  auto origin = link->reply(xcb_translate_coordinates(link->get(), window, link->root(), 0, 0),
                            xcb_translate_coordinates_reply);
  const auto children = readChildWindows(*link, window);
  if (!origin || !children) return false;
  const double left = x - double((*origin)->dst_x);
  const double top = y - double((*origin)->dst_y);
  return std::any_of(children->children.begin(), children->children.end(), [&](const CaptureChildWindow& child) {
    const auto& f = child.frame;
    return left >= f.x && top >= f.y && left < f.x + f.width && top < f.y + f.height;
  });
}

double WindowAccessXcb::backingScale(const DisplayBounds&) {
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::lock_guard lock(scaleMutex_);
  if (scale_ && now - scale_->second < kScaleValidity) return scale_->first;
  auto link = connection_->link();
  const double scale = link ? ewmhBackingScale(*link) : 1;
  scale_ = std::pair{scale, now};
  return scale;
}

bool WindowAccessXcb::requestActivation(std::uint32_t id) {
  auto link = connection_->link();
  if (!link || id == XCB_WINDOW_NONE) return false;
  const std::array<std::uint32_t, 3> values{kSourcePager, XCB_CURRENT_TIME, XCB_WINDOW_NONE};
  return ewmhSendRootMessage(*link, id, "_NET_ACTIVE_WINDOW", values);
}

bool WindowAccessXcb::requestResize(std::uint32_t id, double width, double height) {
  auto link = connection_->link();
  if (!link || id == XCB_WINDOW_NONE) return false;
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > kLargestSide ||
      height > kLargestSide) {
    return false;
  }
  const std::array<std::uint32_t, 5> values{kResizeFlags, 0, 0, static_cast<std::uint32_t>(std::lround(width)),
                                            static_cast<std::uint32_t>(std::lround(height))};
  return ewmhSendRootMessage(*link, id, "_NET_MOVERESIZE_WINDOW", values);
}

bool WindowAccessXcb::markOwn(std::uint32_t id, OwnWindow kind) {
  auto link = connection_->link();
  if (!link || id == XCB_WINDOW_NONE || kind == OwnWindow::none) return false;
  const auto property = link->atom(kOwnWindowProperty);
  if (!property) return false;
  const std::string_view value = kind == OwnWindow::viewer ? "viewer" : "program";
  const auto cookie = xcb_change_property_checked(link->get(), XCB_PROP_MODE_REPLACE, id, *property, XCB_ATOM_STRING, 8,
                                                  static_cast<std::uint32_t>(value.size()), value.data());
  return link->check(cookie).has_value();
}

}  // namespace quandrel::platform
