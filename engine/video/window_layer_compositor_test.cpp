#include "engine/video/window_layer_compositor.h"

#include <gtest/gtest.h>

#include "engine/video/testing/frame_pixels.h"
#include "platform/fake/fake_screen_capture.h"

namespace quandrel {
namespace {

using platform::FakeScreenCapture;
using platform::ScreenFrame;
using Layer = WindowLayerCompositor::Layer;

using testing::kOpaqueBlue;  // B G R A bytes: FF 00 00 FF
using testing::kOpaqueRed;   // bytes 00 00 FF FF
constexpr std::uint32_t kClear = 0x00000000u;
constexpr std::uint32_t kHalfRed = 0x80800000u;  // premultiplied red at half alpha

std::uint32_t at(const ScreenFrame& frame, std::int64_t x, std::int64_t y) {
  const auto* p = frame.pixels->data() + y * frame.stride + x * 4;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

TEST(WindowLayerCompositorTest, WithoutLayersTheRootComesBackUntouched) {
  WindowLayerCompositor compositor;
  const auto root = FakeScreenCapture::solidFrame(8, 8, kOpaqueBlue);
  auto out = compositor.render(root, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pixels, root.pixels);
}

TEST(WindowLayerCompositorTest, LayersArePlacedStretchedClippedAndBlended) {
  WindowLayerCompositor compositor;
  const auto root = FakeScreenCapture::solidFrame(20, 10, kOpaqueBlue);
  auto out = compositor.render(root, {Layer{FakeScreenCapture::solidFrame(3, 2, kOpaqueRed), 10, 5},
                                      Layer{FakeScreenCapture::solidFrame(1, 1, kOpaqueRed), 0, 0, 4, 2},
                                      Layer{FakeScreenCapture::solidFrame(4, 4, kOpaqueRed), 18, 8},
                                      Layer{FakeScreenCapture::solidFrame(2, 2, kClear), 0, 8},
                                      Layer{FakeScreenCapture::solidFrame(2, 2, kHalfRed), 5, 0}});
  ASSERT_TRUE(out);
  struct Probe {
    std::int64_t x, y;
    std::uint32_t expected;
  };
  const Probe probes[] = {
      {10, 5, kOpaqueRed}, {12, 6, kOpaqueRed}, {13, 5, kOpaqueBlue}, {10, 7, kOpaqueBlue},  // its own size at (10, 5)
      {3, 1, kOpaqueRed},  {4, 0, kOpaqueBlue},                                  // stretched to 4 x 2
      {19, 9, kOpaqueRed}, {17, 9, kOpaqueBlue},                                 // cut at the edges
      {0, 9, kOpaqueBlue},                                                 // transparent: the root shows
      {5, 0, 0xFF80007Fu},                                           // half red over blue
  };
  for (const auto& p : probes) EXPECT_EQ(at(*out, p.x, p.y), p.expected) << p.x << "," << p.y;
  EXPECT_EQ(at(root, 10, 5), kOpaqueBlue) << "the root itself is not drawn on";
}

TEST(WindowLayerCompositorTest, RefusesInvalidPicturesAndStopsAtThreeHeldBuffers) {
  WindowLayerCompositor compositor;
  const auto root = FakeScreenCapture::solidFrame(8, 8, kOpaqueBlue);
  const std::vector<Layer> layers{Layer{FakeScreenCapture::solidFrame(2, 2, kOpaqueRed), 1, 1}};
  ScreenFrame broken = FakeScreenCapture::solidFrame(2, 2, kOpaqueRed);
  broken.width = 100;
  EXPECT_FALSE(compositor.render(root, {Layer{broken, 0, 0}}));
  EXPECT_FALSE(compositor.render(broken, layers));

  std::vector<ScreenFrame> held;
  for (int i = 0; i < 3; ++i) {
    auto out = compositor.render(root, layers);
    ASSERT_TRUE(out);
    held.push_back(*out);
  }
  EXPECT_FALSE(compositor.render(root, layers)) << "three buffers still held";
  held.pop_back();
  EXPECT_TRUE(compositor.render(root, layers)) << "a released buffer is used again";

  // A new root size gets buffers of its own size.
  auto bigger = compositor.render(FakeScreenCapture::solidFrame(16, 8, kOpaqueBlue), layers);
  ASSERT_TRUE(bigger);
  EXPECT_EQ(bigger->pixels->size(), 16u * 8 * 4);
}

}  // namespace
}  // namespace quandrel
