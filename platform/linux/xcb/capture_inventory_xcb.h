#pragma once

#include <xcb/xfixes.h>

#include <expected>
#include <optional>
#include <vector>

#include "platform/linux/xcb/xcb_link.h"
#include "platform/screen_capture.h"

namespace quandrel::platform {

// What this machine offers for capture, read from the display server.
// Every function waits for its replies on the calling thread.

// The active monitors (RandR 1.5), positions in root pixels; the whole root
// window as display 1 when RandR lists none. The main display is the primary
// monitor, else the first.
ShareableContent readShareableContent(XcbLink& link);

// The displays alone (as in `readShareableContent`).
std::vector<CaptureDisplay> readCaptureDisplays(XcbLink& link, std::uint32_t& mainDisplay);

// The windows a person would call windows: the window manager's client list
// when there is one, else the root's viewable, not override-redirect,
// input-output children; frames in root pixels.
std::vector<CaptureWindow> readCaptureWindows(XcbLink& link);

// The child windows of `parent`, bottom to top: viewable top-level windows
// (or, under a window manager, the client window inside a top-level frame)
// whose WM_TRANSIENT_FOR names `parent`, and viewable override-redirect
// top-level windows (popups, menus) made by the same client as `parent`.
// Frames in pixels from the parent's top-left corner. An error when
// `parent` is gone.
std::expected<CaptureChildWindows, PlatformError> readChildWindows(XcbLink& link, std::uint32_t parent);

// The pointer's picture and position (XFixes); absent without XFixes.
std::optional<CursorImage> readCursorImage(XcbLink& link);
// The same from the answer to `request`, a cursor image request already sent
// on `link`.
std::optional<CursorImage> cursorImageOf(XcbLink& link, xcb_xfixes_get_cursor_image_cookie_t request);

// Announces this client's versions of XFixes, DAMAGE and Composite (each once
// per link is enough; repeating is harmless). False when one is missing.
bool announceCaptureExtensions(XcbLink& link, bool needComposite);

}  // namespace quandrel::platform
