#include "platform/linux/xcb/permission_probe_xcb.h"

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/event_poster_xcb.h"

namespace quandrel::platform {
namespace {

using testing::waitUntil;

struct Answers {
  bool post;
  bool listen;
  bool trusted;
  friend bool operator==(const Answers&, const Answers&) = default;
};

Answers ask(PermissionProbe& probe) { return {probe.mayPostEvents(), probe.mayListenToEvents(), probe.isTrusted()}; }

void PrintTo(const Answers& a, std::ostream* out) { *out << a.post << a.listen << a.trusted; }

class PermissionProbeXcbTest : public testing::XDisplayTest {
protected:
  std::shared_ptr<XcbConnection> connect() {
    auto connection = XcbConnection::open(displayName(), "xcb-probe");
    EXPECT_TRUE(connection.has_value());
    return connection ? *connection : nullptr;
  }
};

TEST_F(PermissionProbeXcbTest, AFullServerAllowsEverythingWhileTheDisplayIsThere) {
  auto connection = connect();
  ASSERT_TRUE(connection);
  auto probe = PermissionProbeXcb::make(connection);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(ask(**probe), (Answers{true, true, true}));

  display().end();
  ASSERT_TRUE(waitUntil([&] { return connection->link() == nullptr; }));
  EXPECT_EQ(ask(**probe), (Answers{false, false, false}));
  ASSERT_TRUE(display().restart());
  EXPECT_TRUE(waitUntil([&] { return ask(**probe) == Answers{true, true, true}; }));
}

class WithoutXtest : public PermissionProbeXcbTest {
protected:
  void SetUp() override {
    serverOptions = {"-extension", "XTEST"};
    PermissionProbeXcbTest::SetUp();
  }
};

TEST_F(WithoutXtest, NothingMayBePostedAndThePosterIsUnavailable) {
  auto connection = connect();
  ASSERT_TRUE(connection);
  auto probe = PermissionProbeXcb::make(connection);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(ask(**probe), (Answers{false, true, false}));
  auto poster = EventPosterXcb::make(connection);
  ASSERT_FALSE(poster.has_value());
  EXPECT_EQ(poster.error().code, PlatformError::Code::unavailable);
}

}  // namespace
}  // namespace quandrel::platform
