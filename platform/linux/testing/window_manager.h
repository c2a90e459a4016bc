#pragma once

// A window manager that follows the Extended Window Manager Hints (openbox)
// on a test's display, for the backend tests and benchmarks of other
// applications' windows.

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/x_display_test.h"

namespace quandrel::testing {

class WindowManager {
public:
  static constexpr const char* kProgram = "/usr/bin/openbox";

  static bool installed() { return ::access(kProgram, X_OK) == 0; }

  // Starts it on `client`'s display (`display`), its output in `log`;
  // true once it manages windows.
  bool start(const std::string& display, const std::filesystem::path& log, const XClient& client) {
    process_ = ChildProcess({"env", "DISPLAY=" + display, kProgram, "--sm-disable"}, log, true);
    return waitUntil([&] { return managing(client); });
  }
  void stop() { process_.stop(); }

  // Whether a manager has finished starting: its check window names itself
  // (a manager that quit leaves none) and it lists its clients (the last
  // root property openbox sets; a window mapped before may wait long).
  static bool managing(const XClient& client) {
    return checkWindow(client) != XCB_WINDOW_NONE &&
           values(client, client.root(), "_NET_CLIENT_LIST", XCB_ATOM_ANY, 0).has_value();
  }

  // The running manager's check window, as the root names it; none without
  // a manager.
  static xcb_window_t checkWindow(const XClient& client) {
    const auto named = values(client, client.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, 1);
    if (!named || named->empty()) return XCB_WINDOW_NONE;
    const auto itself = values(client, (*named)[0], "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, 1);
    return itself && !itself->empty() && (*itself)[0] == (*named)[0] ? (*named)[0] : xcb_window_t{XCB_WINDOW_NONE};
  }

  // Wakes the manager: openbox may leave a request that came while it
  // started unhandled until its next event.
  void nudge(const XClient& client) {
    const std::uint32_t value[] = {++nudges_};
    xcb_change_property(client.get(), XCB_PROP_MODE_REPLACE, client.root(), client.atom("_QUANDREL_TEST_NUDGE"),
                        XCB_ATOM_CARDINAL, 32, 1, value);
    client.sync();
  }

private:
  // A property's 32-bit values (at most `count`; none asked for with 0);
  // absent when the window lacks the property.
  static std::optional<std::vector<std::uint32_t>> values(const XClient& client, xcb_window_t window,
                                                          std::string_view property, xcb_atom_t type,
                                                          std::uint32_t count) {
    auto* reply = xcb_get_property_reply(
        client.get(), xcb_get_property(client.get(), 0, window, client.atom(property), type, 0, count), nullptr);
    std::optional<std::vector<std::uint32_t>> read;
    if (reply != nullptr && reply->type != XCB_ATOM_NONE) {
      read.emplace();
      if (reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        read->assign(data, data + xcb_get_property_value_length(reply) / 4);
      }
    }
    std::free(reply);
    return read;
  }

  ChildProcess process_;
  std::uint32_t nudges_ = 0;
};

}  // namespace quandrel::testing
