#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/video/independent_window_children.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/cursor_png.h"
#include "platform/linux/xcb/screen_capture_xcb.h"
#include "runtime/main_queue.h"

// A shared window's dialog on a virtual display: discovered through the X11
// capture service, captured on its own and drawn over the window's picture.

namespace quandrel {
namespace {

using quandrel::testing::XClient;

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;

std::uint32_t rgbAt(const platform::ScreenFrame& frame, std::int64_t x, std::int64_t y) {
  const auto* p = frame.pixels->data() + y * frame.stride + x * 4;
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// A shown window of `client` in one colour; a dialog of `owner` when given,
// a popup (override-redirect) when asked.
xcb_window_t showWindow(XClient& client, std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                        std::uint32_t colour, xcb_window_t owner = XCB_NONE, bool popup = false) {
  xcb_connection_t* c = client.get();
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {colour, popup ? 1u : 0u};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, client.root(), x, y, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                    values);
  if (owner != XCB_NONE) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
  }
  xcb_map_window(c, window);
  client.sync();
  return window;
}

// Writes `frame` as a PNG into the folder QUANDREL_TEST_PICTURES names, when
// it names one, for a person to look at.
void savePicture(const platform::ScreenFrame& frame, const char* name) {
  const char* folder = std::getenv("QUANDREL_TEST_PICTURES");
  if (folder == nullptr || *folder == 0) return;
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(frame.width * frame.height));
  for (std::int64_t y = 0; y < frame.height; ++y) {
    std::memcpy(argb.data() + y * frame.width, frame.pixels->data() + y * frame.stride, std::size_t(frame.width) * 4);
  }
  auto png = platform::encodeCursorPng(frame.width, frame.height, argb, 64u << 20);
  ASSERT_TRUE(png);
  std::ofstream(std::filesystem::path(folder) / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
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

TEST_F(WindowChildrenX11Test, ADialogAndAMenuAreDrawnAtTheirPlaceBottomToTopUntilTheyAreHidden) {
  XClient program(displayName());
  ASSERT_TRUE(program.ok());
  const xcb_window_t window = showWindow(program, 100, 100, 200, 100, kRed);
  const xcb_window_t dialog = showWindow(program, 150, 120, 40, 30, kGrey, window);
  const xcb_window_t menu = showWindow(program, 170, 130, 30, 20, kGreen, XCB_NONE, true);
  // Another program's popup over the window is not its child.
  XClient stranger(displayName());
  ASSERT_TRUE(stranger.ok());
  showWindow(stranger, 110, 110, 10, 10, kBlue, XCB_NONE, true);

  DrainableMainQueue queue;
  ManualScheduler scheduler(10);
  auto service = platform::ScreenCaptureXcb::make(displayName(), queue);
  ASSERT_TRUE(service.has_value()) << service.error().reason;
  int failures = 0;
  auto children = IndependentWindowChildren::make({.capture = **service, .queue = queue, .scheduler = scheduler},
                                                  platform::CaptureWindow{.id = window}, 30, nullptr,
                                                  [&] { ++failures; });
  ASSERT_NE(children, nullptr);
  std::optional<platform::ScreenFrame> root;
  auto stream = (*service)->createStream(
      {platform::CaptureTarget::Kind::window, window}, {.width = 200, .height = 100, .showsCursor = false},
      {.frame = [&](platform::ScreenFrame frame) { root = std::move(frame); }, .stopped = [](auto) {}});
  ASSERT_TRUE(stream.has_value()) << stream.error().reason;
  (*stream)->start(nullptr);
  children->start();
  // Composes until `layers` child pictures are drawn.
  const auto composeWith = [&](std::int64_t layers) -> std::optional<platform::ScreenFrame> {
    for (int rounds = 0; rounds < 100; ++rounds) {
      scheduler.advance(IndependentWindowChildren::kDiscoveryInterval);
      queue.waitAndDrain(0.05);
      if (!root) continue;
      auto composed = children->render(*root);
      if (composed && children->layerCount() == layers) return composed;
    }
    return std::nullopt;
  };

  auto composed = composeWith(2);
  ASSERT_TRUE(composed) << "both children drawn";
  savePicture(*composed, "window-with-dialog-and-menu.png");
  struct Point {
    std::int64_t x, y;
    std::uint32_t colour;
    const char* what;
  };
  const Point shown[] = {
      {5, 5, kRed, "the window"},
      {15, 15, kRed, "not the other program's popup"},
      {52, 22, kGrey, "the dialog's corner"},
      {60, 45, kGrey, "the dialog beside the menu"},
      {75, 35, kGreen, "the menu over the dialog"},
      {99, 49, kGreen, "the menu's far corner"},
      {100, 50, kRed, "past the menu"},
      {49, 19, kRed, "before the dialog"},
  };
  for (const auto& p : shown) EXPECT_EQ(rgbAt(*composed, p.x, p.y), p.colour) << p.what;

  xcb_unmap_window(program.get(), menu);
  program.sync();
  composed = composeWith(1);
  ASSERT_TRUE(composed) << "the menu hidden";
  EXPECT_EQ(rgbAt(*composed, 75, 35), kGrey);
  EXPECT_EQ(rgbAt(*composed, 95, 45), kRed);
  xcb_unmap_window(program.get(), dialog);
  program.sync();
  composed = composeWith(0);
  ASSERT_TRUE(composed) << "the dialog hidden";
  savePicture(*composed, "window-after-hiding.png");
  EXPECT_EQ(rgbAt(*composed, 60, 45), kRed);
  EXPECT_EQ(failures, 0);

  children->stop();
  stream->reset();
  queue.drain();
}

}  // namespace
}  // namespace quandrel
