#include "platform/linux/xcb/shm_image_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quandrel::platform {
namespace {

// A source at an odd address and a count that is no multiple of a vector's
// width: every pixel keeps its colour, gets alpha 255, and nothing past the
// count is written.
TEST(CopyOpaque, EveryPixelKeepsItsColourAndBecomesOpaque) {
  constexpr std::size_t kCount = 37;
  std::vector<std::uint8_t> source(kCount * 4 + 1);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> copied(kCount * 4 + 4, 0x11);
  copyOpaque(source.data() + 1, copied.data(), kCount);
  for (std::size_t pixel = 0; pixel < kCount; ++pixel) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(copied[pixel * 4 + channel], source[1 + pixel * 4 + channel]) << pixel;
    }
    EXPECT_EQ(copied[pixel * 4 + 3], 0xff) << pixel;
  }
  for (std::size_t i = kCount * 4; i < copied.size(); ++i) EXPECT_EQ(copied[i], 0x11);
}

}  // namespace
}  // namespace quandrel::platform
