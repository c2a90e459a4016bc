#pragma once

// Reading back the pixels of captured and composed frames, and the window
// ids and colours the capture tests draw with.

#include <cstdint>

#include "platform/screen_capture.h"

namespace quandrel::testing {

// Colours as the 32-bit value of a pixel's B G R A bytes (B in the low byte),
// the form FakeScreenCapture::solidFrame takes.
inline constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
inline constexpr std::uint32_t kOpaqueRed = 0xFFFF0000u;
inline constexpr std::uint32_t kOpaqueBlue = 0xFF0000FFu;

// A captured window and a menu window that is its child.
inline constexpr std::uint32_t kWindow = 0x2a00007;
inline constexpr std::uint32_t kMenu = 0x2a00042;

// The pixel of `frame` at (`x`, `y`), in the colours' form above.
inline std::uint32_t pixelAt(const platform::ScreenFrame& frame, std::int64_t x, std::int64_t y) {
  const auto* p = frame.pixels->data() + y * frame.stride + x * 4;
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace quandrel::testing
