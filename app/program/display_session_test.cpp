#include "app/program/display_session.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quandrel {
namespace {

using Kind = DisplaySession::Kind;

TEST(DisplaySessionTest, TellsTheSessionFromItsVariablesAndTheDisplay) {
  struct Case {
    std::map<std::string, std::string> variables;
    bool opens;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {{{"DISPLAY", ":0"}}, true, Kind::x11},
      {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, true, Kind::x11},
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true, Kind::xwayland},
      {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, true, Kind::xwayland},
      {{}, true, Kind::missing},
      {{{"DISPLAY", ""}}, true, Kind::missing},
      // A Wayland session without XWayland.
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}, true, Kind::missing},
      {{{"DISPLAY", ":7"}}, false, Kind::unreachable},
      {{{"DISPLAY", ":7"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false, Kind::unreachable},
      // Drawing without a display needs none.
      {{{"QT_QPA_PLATFORM", "offscreen"}}, false, Kind::notNeeded},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true, Kind::missing},
  };
  for (const auto& c : cases) {
    std::string tried;
    const auto session = DisplaySession::detect(
        [&](const char* name) -> const char* {
          auto found = c.variables.find(name);
          return found == c.variables.end() ? nullptr : found->second.c_str();
        },
        [&](const std::string& display) {
          tried = display;
          return c.opens;
        });
    EXPECT_EQ(session.kind, c.kind) << testing::PrintToString(c.variables);
    const auto display = c.variables.find("DISPLAY");
    if (c.kind == Kind::x11 || c.kind == Kind::unreachable) {
      EXPECT_EQ(tried, display->second);
    }
    if (c.kind == Kind::missing) {
      EXPECT_EQ(tried, "");
    }
  }
}

TEST(DisplaySessionTest, TheRefusalSaysWhatIsNeeded) {
  for (const auto& session : {DisplaySession{Kind::missing, {}}, DisplaySession{Kind::unreachable, ":7"}}) {
    EXPECT_FALSE(session.runs());
    const std::string said = displaySessionRefusal(session);
    EXPECT_NE(said.find("needs an X11 session"), std::string::npos) << said;
    EXPECT_NE(said.find("Wayland sessions are not supported"), std::string::npos) << said;
  }
  EXPECT_NE(displaySessionRefusal({Kind::unreachable, ":7"}).find("\":7\""), std::string::npos);
  EXPECT_TRUE((DisplaySession{Kind::xwayland, ":0"}.runs()));
}

}  // namespace
}  // namespace quandrel
