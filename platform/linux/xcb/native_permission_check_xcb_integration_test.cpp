#include "platform/linux/xcb/native_permission_check_xcb.h"

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"
#include "runtime/main_queue.h"

namespace quandrel::platform {
namespace {

using testing::waitUntil;

class NativePermissionCheckXcbTest : public testing::XDisplayTest {
protected:
  std::unique_ptr<NativePermissionCheckXcb> make() {
    auto connection = XcbConnection::open(displayName(), "xcb-grants");
    EXPECT_TRUE(connection.has_value());
    if (!connection) return nullptr;
    connection_ = *connection;
    auto check = NativePermissionCheckXcb::make(connection_, queue, displayName());
    EXPECT_TRUE(check.has_value());
    return check ? std::move(*check) : nullptr;
  }
  // The screen check's answer, delivered through `queue`.
  std::optional<bool> screenAccess(NativePermissionCheck& check) {
    std::optional<bool> answer;
    check.checkScreenAccess([&](bool ok) { answer = ok; });
    EXPECT_FALSE(answer.has_value()) << "never inline";
    queue.drain();
    return answer;
  }

  DrainableMainQueue queue;
  std::shared_ptr<XcbConnection> connection_;
};

TEST_F(NativePermissionCheckXcbTest, AFullServerGrantsEverythingWhileTheDisplayIsThere) {
  auto check = make();
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->accessibilityTrusted());
  EXPECT_TRUE(check->listenPreflight());
  EXPECT_TRUE(check->canMonitorInput());
  EXPECT_TRUE(check->canMonitorInput()) << "the probe leaves nothing selected behind";
  EXPECT_TRUE(check->mayPostEvents());
  EXPECT_EQ(screenAccess(*check), true);

  display().end();
  ASSERT_TRUE(waitUntil([&] { return connection_->link() == nullptr; }));
  EXPECT_FALSE(check->accessibilityTrusted());
  EXPECT_FALSE(check->canMonitorInput());
  EXPECT_FALSE(check->mayPostEvents());
  EXPECT_EQ(screenAccess(*check), false);
}

class GrantsWithoutXtest : public NativePermissionCheckXcbTest {
protected:
  void SetUp() override {
    serverOptions = {"-extension", "XTEST"};
    NativePermissionCheckXcbTest::SetUp();
  }
};

TEST_F(GrantsWithoutXtest, NothingMayBePostedButInputAndScreenWork) {
  auto check = make();
  ASSERT_TRUE(check);
  EXPECT_FALSE(check->mayPostEvents());
  EXPECT_TRUE(check->accessibilityTrusted());
  EXPECT_TRUE(check->canMonitorInput());
  EXPECT_EQ(screenAccess(*check), true);
}

}  // namespace
}  // namespace quandrel::platform
