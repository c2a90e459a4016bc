#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_services.h"

namespace quandrel::platform {

// What a managed window is for, as its type says (on X11: the first type of
// _NET_WM_WINDOW_TYPE this platform knows; a window without one counts as a
// dialog when it is transient for another window, else as normal).
enum class WindowKind {
  normal,   // an application's main or document window
  dialog,   // a dialog of an application
  utility,  // a palette, toolbar or other auxiliary window of an application
  other,    // a dock, panel, desktop, splash screen, menu or notification
};

// Which of this program's own windows a window is (see WindowAccess::markOwn).
enum class OwnWindow {
  none,     // another program's window
  program,  // a window of the main program
  viewer,   // a window of a viewer process this program started
};

// One top-level window the window manager manages, as read at one moment.
struct AccessWindow {
  // The application's own window (on X11: the client window, never the
  // manager's frame around it). 0 names no window.
  std::uint32_t id = 0;
  // The process the window says it belongs to (on X11: its own
  // _NET_WM_PID); 0 when it does not say.
  std::int32_t pid = 0;
  // The identity of its application (on X11: _GTK_APPLICATION_ID, else the
  // class of WM_CLASS); empty when it has none. Well-formed UTF-8.
  std::string application;
  // The title, well-formed UTF-8 (ill-formed bytes become U+FFFD); absent
  // when the window has none. Plain text: shown, never interpreted.
  std::optional<std::string> title;
  // The window's content area in points (pixels on X11) from the top-left
  // corner of the screen.
  DisplayBounds frame;
  WindowKind kind = WindowKind::normal;
  // 0 for windows stacked normally; above 0 for windows kept above the
  // others (docks, always-on-top windows), below 0 for those kept below.
  std::int64_t layer = 0;
  // Shown now: mapped, not minimised and on the current workspace.
  bool onScreen = false;
  // Minimised by the person (on X11: _NET_WM_STATE_HIDDEN).
  bool minimized = false;
  // Asks not to be listed on the task bar (_NET_WM_STATE_SKIP_TASKBAR).
  bool skipTaskbar = false;
  // 0 (invisible) to 1 (opaque).
  double opacity = 1;
  OwnWindow own = OwnWindow::none;

  friend bool operator==(const AccessWindow&, const AccessWindow&) = default;
};

// Other applications' windows as the window manager keeps them: listing
// them, reading one again, which is active, and asking the manager to
// activate or resize one. Needs a window manager that follows the Extended
// Window Manager Hints; without one nothing is managed.
//
// Threads: every call may be made from any thread and blocks until the
// display server has answered (a few round trips, pipelined for lists).
// A window watch's callback runs on a thread of the backend's own and must
// only post.
//
// Lifetime: destroying a Watch ends it; none of its callbacks runs once
// that returns. A watch may outlive the service.
class WindowAccess {
public:
  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~WindowAccess() = default;

  // Whether a window manager that follows the hints runs now.
  virtual bool windowManagerPresent() = 0;
  // The managed windows front to back; only those of process `pid` when
  // given. Windows that go away while they are read are left out. Empty
  // when nothing is managed or the display cannot be read.
  virtual std::vector<AccessWindow> windows(std::optional<std::int32_t> pid) = 0;
  // One managed window read again now; absent when it is gone or no longer
  // managed.
  virtual std::optional<AccessWindow> window(std::uint32_t id) = 0;
  // These windows read again now, in the order given; those gone or no
  // longer managed are left out. One batch of reads for all.
  virtual std::vector<AccessWindow> windows(const std::vector<std::uint32_t>& ids) = 0;
  // The window that has the keyboard focus as the manager says; absent when
  // none has.
  virtual std::optional<std::uint32_t> activeWindow() = 0;
  // The frontmost shown window that contains the point; absent when none.
  virtual std::optional<std::uint32_t> windowAt(double x, double y) = 0;
  // Whether a shown child window of `window` (a menu or popup it opened,
  // which the manager does not list) contains the point. False where the
  // backend cannot tell.
  virtual bool popupAt(std::uint32_t window, double x, double y) {
    (void)window;
    (void)x;
    (void)y;
    return false;
  }
  // Pixels per point of the screen that shows `frame`, within 1...4; 1 when
  // unknown.
  virtual double backingScale(const DisplayBounds& frame) = 0;

  // Asks the manager to bring the window to the front with the keyboard
  // focus (restoring it when minimised). False when the request could not be
  // sent; whether it was done shows later in `activeWindow`.
  virtual bool requestActivation(std::uint32_t id) = 0;
  // Asks the manager to give the window's content area this size in points,
  // keeping its position. False when the request could not be sent; the
  // size the window took shows later in `window`.
  virtual bool requestResize(std::uint32_t id, double width, double height) = 0;
  // Marks one of this program's own windows (`kind` is program or viewer),
  // so that every listing, in any process, reports it in `own`. False when
  // the window cannot be marked.
  virtual bool markOwn(std::uint32_t id, OwnWindow kind) = 0;

  // Calls `changed` whenever what a listing gives may have changed: a
  // managed window shown, hidden, moved, resized, retitled, minimised,
  // opened or closed (as the display server reports it, never on a timer).
  // Unavailable where the backend cannot tell: the caller lists again now
  // and then instead.
  virtual Created<Watch> watchWindows(std::function<void()> changed) {
    (void)changed;
    return std::unexpected(PlatformError::unavailable("window changes cannot be watched"));
  }
};

}  // namespace quandrel::platform
