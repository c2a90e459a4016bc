#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "engine/video/independent_window_children.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/screen_capture_xcb.h"
#include "runtime/main_queue.h"

// A shared window's dialog on a virtual display: discovered through the X11
// capture service, captured on its own and drawn over the window's picture.

namespace quandrel {
namespace {

using quandrel::testing::XClient;

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGrey = 0x808080;

std::uint32_t rgbAt(const platform::ScreenFrame& frame, std::int64_t x, std::int64_t y) {
  const auto* p = frame.pixels->data() + y * frame.stride + x * 4;
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// A shown window of `client` in one colour; a dialog of `owner` when given.
xcb_window_t showWindow(XClient& client, std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                        std::uint32_t colour, xcb_window_t owner = XCB_NONE) {
  xcb_connection_t* c = client.get();
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, client.root(), x, y, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &colour);
  if (owner != XCB_NONE) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
  }
  xcb_map_window(c, window);
  client.sync();
  return window;
}

class WindowChildrenX11Test : public quandrel::testing::XDisplayTest {};

TEST_F(WindowChildrenX11Test, ADialogOverTheSharedWindowIsDrawnIntoItsPicture) {
  XClient program(displayName());
  ASSERT_TRUE(program.ok());
  const xcb_window_t window = showWindow(program, 100, 100, 200, 100, kRed);
  showWindow(program, 150, 120, 40, 30, kGrey, window);

  DrainableMainQueue queue;
  ManualScheduler scheduler(10);
  auto service = platform::ScreenCaptureXcb::make(displayName(), queue);
  ASSERT_TRUE(service.has_value()) << service.error().reason;
  int changes = 0;
  int failures = 0;
  auto children = IndependentWindowChildren::make({.capture = **service, .queue = queue, .scheduler = scheduler},
                                                  platform::CaptureWindow{.id = window}, 30, [&] { ++changes; },
                                                  [&] { ++failures; });
  ASSERT_NE(children, nullptr);

  std::optional<platform::ScreenFrame> root;
  auto stream = (*service)->createStream(
      {platform::CaptureTarget::Kind::window, window}, {.width = 200, .height = 100, .showsCursor = false},
      {.frame = [&](platform::ScreenFrame frame) { root = std::move(frame); }, .stopped = [](auto) {}});
  ASSERT_TRUE(stream.has_value()) << stream.error().reason;
  (*stream)->start(nullptr);
  children->start();
  for (int rounds = 0; rounds < 50 && (changes == 0 || !root); ++rounds) queue.waitAndDrain(0.1);
  ASSERT_TRUE(root);
  ASSERT_GT(changes, 0) << "the dialog's picture arrived";
  EXPECT_EQ(rgbAt(*root, 70, 35), kRed) << "the window's own picture holds no dialog";

  auto composed = children->render(*root);
  ASSERT_TRUE(composed);
  EXPECT_EQ(children->layerCount(), 1);
  EXPECT_EQ(rgbAt(*composed, 10, 10), kRed);
  EXPECT_EQ(rgbAt(*composed, 70, 35), kGrey);
  EXPECT_EQ(rgbAt(*composed, 95, 55), kRed) << "the dialog ends at its own edge";
  EXPECT_EQ(failures, 0);

  children->stop();
  stream->reset();
  queue.drain();
}

}  // namespace
}  // namespace quandrel
