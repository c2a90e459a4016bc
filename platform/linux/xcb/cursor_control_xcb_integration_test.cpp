#include "platform/linux/xcb/cursor_control_xcb.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;

class CursorControlXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto connection = XcbConnection::shared(XcbRole::input, displayName());
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    connection_ = *connection;
    auto cursor = CursorControlXcb::make(connection_);
    ASSERT_TRUE(cursor.has_value()) << cursor.error().reason;
    cursor_ = std::move(*cursor);
  }
  void TearDown() override {
    cursor_.reset();
    connection_.reset();
    XDisplayTest::TearDown();
  }

  std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<CursorControlXcb> cursor_;
};

NativePoint pointerSeenBy(const XClient& client) {
  auto* reply = xcb_query_pointer_reply(client.get(), xcb_query_pointer(client.get(), client.root()), nullptr);
  const NativePoint point{reply ? double(reply->root_x) : -1.0, reply ? double(reply->root_y) : -1.0};
  std::free(reply);
  return point;
}

TEST_F(CursorControlXcbTest, WarpsAreSeenByOthersAndTheirMovesAreRead) {
  XClient other(displayName());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(cursor_->warp({321.4, 123.6}));
  EXPECT_EQ(pointerSeenBy(other), (NativePoint{321, 124}));
  EXPECT_EQ(cursor_->location(), (NativePoint{321, 124}));

  xcb_warp_pointer(other.get(), XCB_NONE, other.root(), 0, 0, 0, 0, 17, 750);
  other.sync();
  EXPECT_EQ(cursor_->location(), (NativePoint{17, 750}));
  // The server keeps the pointer on the screen (1280 x 800).
  ASSERT_TRUE(cursor_->warp({5000, -40}));
  EXPECT_EQ(cursor_->location(), (NativePoint{1279, 0}));
}

TEST_F(CursorControlXcbTest, PointsThatAreNotFiniteAndAMissingDisplayAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(cursor_->warp({nan, 10}));
  EXPECT_FALSE(cursor_->warp({10, infinity}));

  display().end();
  ASSERT_TRUE(waitUntil([&] { return connection_->link() == nullptr; }));
  EXPECT_FALSE(cursor_->location().has_value());
  EXPECT_FALSE(cursor_->warp({10, 10}));
  ASSERT_TRUE(display().restart());
  ASSERT_TRUE(waitUntil([&] { return cursor_->location().has_value(); }));
  EXPECT_TRUE(cursor_->warp({10, 10}));
}

}  // namespace
}  // namespace quandrel::platform
