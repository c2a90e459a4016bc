#include "platform/linux/xcb/keyboard_focus_xcb.h"

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"

namespace quandrel::platform {
namespace {

using testing::XClient;
using KeyboardFocusXcbTest = testing::XDisplayTest;

TEST_F(KeyboardFocusXcbTest, ClearingTheFocusLeavesItToThePointer) {
  auto connection = XcbConnection::open(displayName(), "x11-focus-test");
  ASSERT_TRUE(connection.has_value());
  auto focus = KeyboardFocusXcb::make(*connection);
  ASSERT_TRUE(focus.has_value());

  XClient person(displayName());
  ASSERT_TRUE(person.ok());
  xcb_connection_t* c = person.get();
  const xcb_window_t window = xcb_generate_id(c);
  const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, person.root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  xcb_map_window(c, window);
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_NONE, window, XCB_CURRENT_TIME);
  person.sync();
  const auto focused = [c] {
    auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t value = reply == nullptr ? xcb_window_t{XCB_WINDOW_NONE} : reply->focus;
    std::free(reply);
    return value;
  };
  ASSERT_EQ(focused(), window);

  EXPECT_TRUE((*focus)->clear());
  EXPECT_EQ(focused(), xcb_window_t{XCB_INPUT_FOCUS_POINTER_ROOT});
}

}  // namespace
}  // namespace quandrel::platform
