#pragma once

// The fixture of window-manager backend tests: a virtual display of the
// test's own with a window manager that follows the Extended Window Manager
// Hints (openbox) on it, skipped with a message where openbox is missing,
// and helpers that open application windows on it as other programs do.

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/testing/window_manager.h"
#include "platform/linux/testing/x_display_test.h"

namespace quandrel::testing {

// What an application window says of itself.
struct TestWindowSpec {
  std::string instance = "editor";
  std::string windowClass = "Editor";
  std::optional<std::string> gtkApplicationId;
  std::uint32_t pid = 20001;
  // _NET_WM_NAME (UTF-8); absent: none.
  std::optional<std::string> title = std::string("Document");
  // WM_NAME (Latin-1); absent: none.
  std::optional<std::string> legacyTitle;
  // The last part of a _NET_WM_WINDOW_TYPE atom ("DIALOG"); absent: none.
  std::optional<std::string> type;
  std::optional<xcb_window_t> transientFor;
  bool skipTaskbar = false;
  std::int16_t x = 100;
  std::int16_t y = 80;
  std::uint16_t width = 640;
  std::uint16_t height = 480;
};

class ManagedDisplayTest : public XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!WindowManager::installed()) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    apps_.emplace(displayName());
    ASSERT_TRUE(apps_->ok());
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
  }

  void TearDown() override {
    manager_.stop();
    apps_.reset();
    XDisplayTest::TearDown();
  }

  void startWindowManager() {
    const auto log = std::filesystem::temp_directory_path() /
                     ("quandrel-openbox-" + std::to_string(::getpid()) + ".log");
    ASSERT_TRUE(manager_.start(displayName(), log, *apps_)) << readTextFile(log);
  }

  void stopWindowManager() {
    manager_.stop();
    // The manager's check window goes with it.
    waitUntil([&] { return managerWindow() == XCB_WINDOW_NONE; });
  }

  // The manager's check window; none without a manager.
  xcb_window_t managerWindow() const { return WindowManager::checkWindow(*apps_); }

  // A top-level window of another program, mapped, and returned once the
  // manager lists it.
  xcb_window_t openWindow(const TestWindowSpec& spec) {
    xcb_connection_t* c = apps_->get();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, apps_->root(), spec.x, spec.y, spec.width, spec.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const std::string wmClass = spec.instance + '\0' + spec.windowClass + '\0';
    setString(window, "WM_CLASS", XCB_ATOM_STRING, wmClass);
    if (spec.gtkApplicationId)
      setString(window, "_GTK_APPLICATION_ID", apps_->atom("UTF8_STRING"), *spec.gtkApplicationId);
    setCardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, {spec.pid});
    if (spec.title) setString(window, "_NET_WM_NAME", apps_->atom("UTF8_STRING"), *spec.title);
    if (spec.legacyTitle) setString(window, "WM_NAME", XCB_ATOM_STRING, *spec.legacyTitle);
    if (spec.type) {
      setCardinals(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {apps_->atom("_NET_WM_WINDOW_TYPE_" + *spec.type)});
    }
    if (spec.transientFor) setCardinals(window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {*spec.transientFor});
    if (spec.skipTaskbar) {
      setCardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM, {apps_->atom("_NET_WM_STATE_SKIP_TASKBAR")});
    }
    xcb_map_window(c, window);
    apps_->sync();
    EXPECT_TRUE(settled([&] { return listed(window) && viewable(window); })) << "the manager did not show the window";
    return window;
  }

  void closeWindow(xcb_window_t window) {
    xcb_destroy_window(apps_->get(), window);
    apps_->sync();
    EXPECT_TRUE(settled([&] { return !listed(window); }));
  }

  // Waits until `done`, waking the manager at every look: openbox may leave
  // a request that came while it started unhandled until its next event.
  bool settled(const std::function<bool()>& done) {
    return waitUntil([&] {
      nudge();
      return done();
    });
  }
  void nudge() { manager_.nudge(*apps_); }

  // Asks the manager to minimise the window, as its application would.
  void minimise(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = apps_->atom("WM_CHANGE_STATE");
    message.data.data32[0] = 3;  // IconicState
    xcb_send_event(apps_->get(), 0, apps_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    apps_->sync();
  }

  // Asks the manager to bring the window to the front, as a task bar would.
  void activate(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = apps_->atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // from a pager
    xcb_send_event(apps_->get(), 0, apps_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    apps_->sync();
  }

  bool viewable(xcb_window_t window) const {
    auto* reply = xcb_get_window_attributes_reply(apps_->get(), xcb_get_window_attributes(apps_->get(), window),
                                                  nullptr);
    const bool shown = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
  }

  bool listed(xcb_window_t window) const {
    const auto clients = cardinals(apps_->root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    return std::find(clients.begin(), clients.end(), window) != clients.end();
  }

  std::vector<std::uint32_t> cardinals(xcb_window_t window, std::string_view property, xcb_atom_t type) const {
    auto* reply = xcb_get_property_reply(
        apps_->get(), xcb_get_property(apps_->get(), 0, window, apps_->atom(property), type, 0, 4096), nullptr);
    std::vector<std::uint32_t> values;
    if (reply != nullptr && reply->format == 32) {
      const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
  }

  void setString(xcb_window_t window, std::string_view property, xcb_atom_t type, std::string_view value) {
    xcb_change_property(apps_->get(), XCB_PROP_MODE_REPLACE, window, apps_->atom(property), type, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
  }
  void setCardinals(xcb_window_t window, std::string_view property, xcb_atom_t type,
                    const std::vector<std::uint32_t>& values) {
    xcb_change_property(apps_->get(), XCB_PROP_MODE_REPLACE, window, apps_->atom(property), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
  }

  // The other programs' connection.
  std::optional<XClient> apps_;
  WindowManager manager_;
};

}  // namespace quandrel::testing
