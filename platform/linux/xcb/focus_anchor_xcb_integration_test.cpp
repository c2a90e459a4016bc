#include "platform/linux/xcb/focus_anchor_xcb.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/testing/x_display_test.h"

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;

class FocusAnchorXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto connection = XcbConnection::open(displayName(), "x11-anchor-test");
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    connection_ = *connection;
    auto anchor = FocusAnchorXcb::make(connection_);
    ASSERT_TRUE(anchor.has_value()) << anchor.error().reason;
    anchor_ = std::move(*anchor);
    person_.emplace(displayName());
    ASSERT_TRUE(person_->ok());
  }
  void TearDown() override {
    person_.reset();
    anchor_.reset();
    connection_.reset();
    XDisplayTest::TearDown();
  }

  // Another program's window, mapped and (when asked) focused.
  xcb_window_t openWindow(bool focus) {
    xcb_connection_t* c = person_->get();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, person_->root(), 10, 10, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, window);
    if (focus) xcb_set_input_focus(c, XCB_INPUT_FOCUS_NONE, window, XCB_CURRENT_TIME);
    person_->sync();
    return window;
  }

  // The input focus as the other program sees it.
  xcb_window_t focusSeen() const {
    xcb_connection_t* c = person_->get();
    auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply == nullptr ? xcb_window_t{XCB_WINDOW_NONE} : reply->focus;
    std::free(reply);
    return focus;
  }

  std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<FocusAnchorXcb> anchor_;
  std::optional<XClient> person_;
};

TEST_F(FocusAnchorXcbTest, TakesTheFocusAndGivesItBack) {
  const xcb_window_t editor = openWindow(true);
  ASSERT_EQ(anchor_->focused(), FocusAnchor::Owner{editor});
  EXPECT_FALSE(anchor_->isOwn(editor));

  ASSERT_TRUE(anchor_->acquire());
  const xcb_window_t held = focusSeen();
  EXPECT_NE(held, editor);
  ASSERT_TRUE(anchor_->focused().has_value());
  EXPECT_TRUE(anchor_->isOwn(*anchor_->focused()));
  // The anchor lies off the screen: the pointer is never over it.
  auto* geometry = xcb_get_geometry_reply(person_->get(), xcb_get_geometry(person_->get(), held), nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_LT(geometry->x + geometry->width, 1);
  EXPECT_LT(geometry->y + geometry->height, 1);
  std::free(geometry);

  anchor_->release();
  EXPECT_EQ(focusSeen(), xcb_window_t{XCB_INPUT_FOCUS_POINTER_ROOT});
  EXPECT_EQ(anchor_->focused(), std::nullopt) << "focus following the pointer has no holder";
  ASSERT_TRUE(anchor_->restore(editor));
  EXPECT_EQ(focusSeen(), editor);

  // A second period uses the same anchor.
  ASSERT_TRUE(anchor_->acquire());
  EXPECT_EQ(focusSeen(), held);
}

TEST_F(FocusAnchorXcbTest, AWindowThatTookTheFocusMeanwhileKeepsItAndGoneWindowsAreNotRestored) {
  const xcb_window_t editor = openWindow(true);
  ASSERT_TRUE(anchor_->acquire());
  const xcb_window_t browser = openWindow(true);
  // What the end of a period reads: someone else holds the focus now.
  ASSERT_EQ(anchor_->focused(), FocusAnchor::Owner{browser});
  EXPECT_FALSE(anchor_->isOwn(browser));
  anchor_->release();
  EXPECT_EQ(focusSeen(), browser) << "hiding the anchor moves no one else's focus";

  xcb_unmap_window(person_->get(), editor);
  person_->sync();
  EXPECT_FALSE(anchor_->restore(editor)) << "hidden";
  xcb_destroy_window(person_->get(), editor);
  person_->sync();
  EXPECT_FALSE(anchor_->restore(editor)) << "closed";
  EXPECT_FALSE(anchor_->restore(FocusAnchor::Owner{1} << 40)) << "no window id";
  EXPECT_EQ(focusSeen(), browser);
}

TEST_F(FocusAnchorXcbTest, AnAnchorIsMadeAgainAfterTheDisplayCameBack) {
  display().end();
  ASSERT_TRUE(waitUntil([&] { return connection_->link() == nullptr; }));
  EXPECT_FALSE(anchor_->acquire());
  EXPECT_EQ(anchor_->focused(), std::nullopt);
  ASSERT_TRUE(display().restart());
  ASSERT_TRUE(waitUntil([&] { return connection_->link() != nullptr; }));
  person_.emplace(displayName());
  ASSERT_TRUE(anchor_->acquire());
  ASSERT_TRUE(anchor_->focused().has_value());
  EXPECT_TRUE(anchor_->isOwn(*anchor_->focused()));
}

}  // namespace
}  // namespace quandrel::platform
