#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quandrel {

// The desktop session the program is started in, decided before the
// toolkit starts (which would abort without a display). The program needs an
// X11 display: its input, capture, cursor and window backends talk to the X
// server. A Wayland session with XWayland works, but only X11 applications
// can then be reached.
struct DisplaySession {
  enum class Kind {
    x11,          // an X11 session
    xwayland,     // a Wayland session whose X server (XWayland) answers
    missing,      // no X display is named (DISPLAY unset or empty)
    unreachable,  // the named X display does not answer
    notNeeded,    // the toolkit was asked to draw without a display
  };

  // The toolkit platforms that need no display ("offscreen", "minimal").
  static constexpr std::string_view kPlatformVariable = "QT_QPA_PLATFORM";
  // The toolkit platform the program is given when it draws on a display.
  static constexpr std::string_view kX11Platform = "xcb";

  Kind kind = Kind::missing;
  // The X display named by DISPLAY.
  std::string display;

  bool runs() const { return kind == Kind::x11 || kind == Kind::xwayland || kind == Kind::notNeeded; }

  // Reads `variable` (nullptr: unset); `opens` tries to connect to an X
  // display by its name.
  static DisplaySession detect(const std::function<const char*(const char*)>& variable,
                               const std::function<bool(const std::string&)>& opens);
};

// What the program says on its error output when it cannot run in the
// session (`runs()` false), ending with a line break.
std::string displaySessionRefusal(const DisplaySession& session);

}  // namespace quandrel
