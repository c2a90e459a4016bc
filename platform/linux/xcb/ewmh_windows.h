#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/xcb/xcb_link.h"
#include "platform/window_access.h"

namespace quandrel::platform {

// The windows a window manager that follows the Extended Window Manager
// Hints manages, read from the display server. Every function waits for its
// replies on the calling thread; lists are read with their requests
// pipelined (all sent, then all answered), so a hundred windows cost about
// one round trip.

// The property with which this program marks its own windows: "program" or
// "viewer" (type STRING).
inline constexpr std::string_view kOwnWindowProperty = "_QUANDREL_WINDOW";

// One managed window with what only the application registry needs besides
// what WindowAccess reports.
struct EwmhWindow {
  AccessWindow window;
  // The class and the instance name of WM_CLASS (Latin-1 turned into
  // UTF-8); empty when it has none.
  std::string windowClass;
  std::string instanceName;
};

// Whether a manager that follows the hints runs: the root's
// _NET_SUPPORTING_WM_CHECK names a window whose own property names itself.
bool ewmhManagerPresent(XcbLink& link);

// The managed client windows front to back (_NET_CLIENT_LIST_STACKING
// reversed); without a stacking list, _NET_CLIENT_LIST reversed.
std::vector<xcb_window_t> ewmhStackedClients(XcbLink& link);
// The managed client windows in the order they were first managed
// (_NET_CLIENT_LIST).
std::vector<xcb_window_t> ewmhClientsInOrder(XcbLink& link);

// Each of `windows` read, in the same order; a window that is gone (or
// whose geometry cannot be read) is left out.
std::vector<EwmhWindow> ewmhReadWindows(XcbLink& link, std::span<const xcb_window_t> windows);

// Only the identity of each of `windows` (as AccessWindow::application) and
// its WM_CLASS class, in the same order: two requests a window.
struct EwmhIdentity {
  xcb_window_t window = 0;
  std::string application;
  std::string windowClass;
};
std::vector<EwmhIdentity> ewmhReadIdentities(XcbLink& link, std::span<const xcb_window_t> windows);

// _NET_ACTIVE_WINDOW; absent when none (or 0).
std::optional<xcb_window_t> ewmhActiveWindow(XcbLink& link);

// Pixels per point: the Xft.dpi of the root's RESOURCE_MANAGER over 96,
// within 1...4; 1 when it names none.
double ewmhBackingScale(XcbLink& link);

// Sends the root a client message of `type` about `window` with up to five
// 32-bit values, as the hints ask pagers and applications to (redirected to
// the manager). False when it could not be sent.
bool ewmhSendRootMessage(XcbLink& link, xcb_window_t window, std::string_view type,
                         std::span<const std::uint32_t> values);

// --- property decoding, pure ---
// Latin-1 bytes (type STRING) as UTF-8.
std::string latin1ToUtf8(std::string_view text);
// The strings of a list property (NUL-separated, the last NUL optional).
std::vector<std::string> nulSeparated(std::string_view bytes);
// Xft.dpi in a resource database text; absent when it names none.
std::optional<double> xftDpi(std::string_view resources);

}  // namespace quandrel::platform
