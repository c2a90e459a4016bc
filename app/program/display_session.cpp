#include "app/program/display_session.h"

namespace quandrel {

namespace {

std::string_view valueOf(const std::function<const char*(const char*)>& variable, const char* name) {
  const char* value = variable(name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

DisplaySession DisplaySession::detect(const std::function<const char*(const char*)>& variable,
                                      const std::function<bool(const std::string&)>& opens) {
  const std::string_view platform = valueOf(variable, kPlatformVariable.data());
  if (platform == "offscreen" || platform == "minimal") return {Kind::notNeeded, {}};
  const std::string display(valueOf(variable, "DISPLAY"));
  if (display.empty()) return {Kind::missing, {}};
  if (!opens(display)) return {Kind::unreachable, display};
  const bool wayland = !valueOf(variable, "WAYLAND_DISPLAY").empty() ||
                       valueOf(variable, "XDG_SESSION_TYPE") == "wayland";
  return {wayland ? Kind::xwayland : Kind::x11, display};
}

std::string displaySessionRefusal(const DisplaySession& session) {
  std::string why = session.kind == DisplaySession::Kind::unreachable
                        ? "the X display \"" + session.display + "\" does not answer"
                        : std::string("no X display is set (DISPLAY)");
  return "quandrel: Quandrel needs an X11 session, and " + why +
         ". Wayland sessions are not supported: log in to an X11 session (on the login screen, choose a session "
         "with \"Xorg\" or \"X11\" in its name), then start Quandrel again.\n";
}

}  // namespace quandrel
