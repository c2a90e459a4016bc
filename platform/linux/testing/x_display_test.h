#pragma once

// The fixture of X11 backend tests: a virtual display of the test's own
// (skipped with a message where Xvfb is missing), and a second client on it
// that acts and observes as another program on the same display would.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/testing/virtual_display.h"

namespace quandrel::testing {

// Another program's connection to the display: plain xcb, waited on inline.
class XClient {
public:
  explicit XClient(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) == 0) {
      root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
  }
  ~XClient() { xcb_disconnect(connection_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const { return xcb_connection_has_error(connection_) == 0; }
  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }

  xcb_atom_t atom(std::string_view name) const {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply->atom;
    std::free(reply);
    return atom;
  }

  // Sets a string property of the root window and waits until it is done.
  void setRootProperty(std::string_view name, std::string_view value) const {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom(name), XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    sync();
  }

  // A round trip: everything sent before has been handled by the server.
  void sync() const { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

class XDisplayTest : public ::testing::Test {
protected:
  // Options added to the server's command line; set before SetUp.
  std::vector<std::string> serverOptions;

  void SetUp() override {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-x11-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::string problem;
    display_.emplace(folder_, problem, serverOptions);
    ASSERT_EQ(problem, "");
  }

  void TearDown() override {
    display_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  VirtualDisplay& display() { return *display_; }
  std::string displayName() const { return display_->name(); }

private:
  std::filesystem::path folder_;
  std::optional<VirtualDisplay> display_;
};

}  // namespace quandrel::testing
