#include "platform/linux/xcb/cursor_presentation_xcb.h"

#include <xcb/xfixes.h>

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/xcb_input_hub.h"

// The pointer hidden for a shared window's viewer, read back from the X
// server: it counts hides per client and answers a ShowCursor without an
// outstanding hide with an error, so a ShowCursor probe on the same
// connection tells whether a hide is outstanding (the probe's own show is
// then taken back at once).

namespace quandrel::platform {
namespace {

using testing::waitUntil;

class CursorPresentationXcbTest : public testing::XDisplayTest {
protected:
  // Whether the server holds a hide of the presentations' connection (the
  // test keeps it, through `hub_`, beyond the presentation's life).
  bool hideOutstanding() {
    if (!hub_) return false;
    auto link = hub_->grabs().link();
    if (!link || !link->check(xcb_xfixes_show_cursor_checked(link->get(), link->root()))) return false;
    EXPECT_TRUE(link->check(xcb_xfixes_hide_cursor_checked(link->get(), link->root())));
    return true;
  }
  void TearDown() override {
    hub_.reset();
    XDisplayTest::TearDown();
  }

  std::shared_ptr<XcbInputHub> hub_;
};

TEST_F(CursorPresentationXcbTest, AHideHoldsOnTheServerUntilShownOrTheObjectGoesAway) {
  auto hub = XcbInputHub::shared(displayName());
  ASSERT_TRUE(hub.has_value()) << hub.error().reason;
  hub_ = *hub;
  auto presentation = CursorPresentationXcb::make(displayName());
  ASSERT_TRUE(presentation.has_value()) << presentation.error().reason;
  // Its connection comes up on its own thread; until then a hide fails.
  ASSERT_TRUE(waitUntil([&] { return (*presentation)->hide(); }));
  EXPECT_TRUE(hideOutstanding());
  (*presentation)->show();
  EXPECT_FALSE(hideOutstanding());
  (*presentation)->show();
  EXPECT_FALSE(hideOutstanding()) << "a show without a hide changes nothing";

  ASSERT_TRUE((*presentation)->hide());
  EXPECT_TRUE(hideOutstanding());
  presentation->reset();
  EXPECT_FALSE(hideOutstanding()) << "going away gives the hide back";
}

}  // namespace
}  // namespace quandrel::platform
