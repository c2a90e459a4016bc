#include "platform/linux/xcb/display_services_xcb.h"

#include <xcb/randr.h>

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"

// Displays read from RandR and watched while another program changes the
// mode of the output. Xvfb has a single output, so these tests cannot check
// several outputs, mirroring or a primary among several; those rules are
// covered by the table tests of the arrangement.

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;

class DisplayServicesXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    other_.emplace(displayName());
    ASSERT_TRUE(other_->ok());
    std::free(xcb_randr_query_version_reply(other_->get(), xcb_randr_query_version(other_->get(), 1, 3), nullptr));
    auto connection = XcbConnection::shared(XcbRole::input, displayName());
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    connection_ = *connection;
    auto made = DisplayServicesXcb::make(connection_);
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    service_ = std::move(*made);
  }
  void TearDown() override {
    service_.reset();
    connection_.reset();
    other_.reset();
    XDisplayTest::TearDown();
  }

  // Another program switches the first output to a new mode of `width` x
  // `height`, as a display settings tool does. False when the server refuses.
  bool switchMode(std::uint16_t width, std::uint16_t height) {
    xcb_connection_t* c = other_->get();
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, other_->root()), nullptr);
    if (resources == nullptr) return false;
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources)[0];
    const xcb_timestamp_t timestamp = resources->config_timestamp;
    std::free(resources);
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "_test";
    xcb_randr_mode_info_t info{};
    info.width = width;
    info.height = height;
    info.dot_clock = 60u * width * height;
    info.htotal = width;
    info.vtotal = height;
    info.name_len = static_cast<std::uint16_t>(name.size());
    auto* created = xcb_randr_create_mode_reply(c, xcb_randr_create_mode(c, other_->root(), info, name.size(),
                                                                         name.data()), nullptr);
    if (created == nullptr) return false;
    const xcb_randr_mode_t mode = created->mode;
    std::free(created);
    xcb_randr_add_output_mode(c, output, mode);
    auto* set = xcb_randr_set_crtc_config_reply(
        c, xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, timestamp, 0, 0, mode, XCB_RANDR_ROTATION_ROTATE_0,
                                     1, &output),
        nullptr);
    const bool ok = set != nullptr && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    std::free(set);
    return ok;
  }

  std::optional<XClient> other_;
  std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<DisplayServicesXcb> service_;
};

TEST_F(DisplayServicesXcbTest, ReportsTheOutputAsTheMainDisplayAtTheOrigin) {
  auto configuration = service_->configuration();
  ASSERT_TRUE(configuration.has_value());
  ASSERT_EQ(configuration->displays.size(), 1u);
  const Display& display = configuration->displays[0];
  EXPECT_EQ(configuration->mainDisplay, display.id);
  EXPECT_NE(display.id, 0u);
  EXPECT_FALSE(display.name.empty());
  EXPECT_EQ(display.id, displayIdOfOutput(display.name));  // Xvfb's output has no EDID: the output's name
  EXPECT_EQ(display.bounds, (DisplayBounds{0, 0, 1280, 800}));
  EXPECT_TRUE(display.active);
  EXPECT_FALSE(display.builtIn);
  EXPECT_FALSE(display.mirrored);
}

TEST_F(DisplayServicesXcbTest, AWatchHearsOfAModeChangeAndTheNewBoundsAreRead) {
  std::atomic<int> reports{0};
  auto watch = service_->watchChanges([&] { ++reports; });
  ASSERT_TRUE(watch.has_value());
  const auto before = service_->configuration();
  ASSERT_TRUE(switchMode(1024, 768));
  ASSERT_TRUE(waitUntil([&] { return reports.load() > 0; }));
  auto after = service_->configuration();
  ASSERT_TRUE(after && before);
  ASSERT_EQ(after->displays.size(), 1u);
  EXPECT_EQ(after->displays[0].bounds, (DisplayBounds{0, 0, 1024, 768}));
  EXPECT_EQ(after->displays[0].id, before->displays[0].id);  // the id survives a mode change

  // A watch that is gone hears nothing more.
  watch->reset();
  const int heard = reports.load();
  ASSERT_TRUE(switchMode(800, 600));
  ASSERT_TRUE(waitUntil([&] { return service_->configuration()->displays[0].bounds.width == 800; }));
  other_->sync();
  EXPECT_EQ(reports.load(), heard);
}

TEST_F(DisplayServicesXcbTest, AnswersAbsentWhileTheDisplayIsGone) {
  display().end();
  ASSERT_TRUE(waitUntil([&] { return !service_->configuration().has_value(); }));
}

}  // namespace
}  // namespace quandrel::platform
