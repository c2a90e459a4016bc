#include "engine/sharedwindows/remote_app_icon.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

// A PNG's signature and header chunk (of RGBA pixels at `depth` bits a
// channel), then zeros up to `total` bytes.
Bytes png(std::uint32_t width, std::uint32_t height, std::size_t total = 33, std::uint8_t depth = 8) {
  Bytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  bytes.push_back(depth);
  bytes.push_back(6);
  bytes.resize(std::max(total, bytes.size()));
  return bytes;
}

TEST(RemoteAppIconTest, OnlyASmallPngIsAccepted) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
  };
  Bytes jpeg{0xff, 0xd8, 0xff, 0xe0};
  jpeg.resize(64);
  Bytes shortened = png(64, 64);
  shortened.resize(20);
  Bytes wrongChunk = png(64, 64);
  wrongChunk[12] = 'X';
  const Case cases[] = {
      {"64 by 64", png(64, 64), true},
      {"1024 by 1024", png(1024, 1024), true},
      {"1025 wide", png(1025, 10), false},
      {"a huge declared size", png(0xffffffff, 0xffffffff), false},
      {"zero high", png(10, 0), false},
      {"at the byte limit", png(64, 64, RemoteAppIcon::kMaximumBytes), true},
      {"one byte more", png(64, 64, RemoteAppIcon::kMaximumBytes + 1), false},
      {"64 KiB", png(64, 64, 65536), false},
      {"1024 by 1024 at 16 bits a channel", png(1024, 1024, 33, 16), false},
      {"724 by 724 at 16 bits a channel", png(724, 724, 33, 16), true},
      {"an unknown bit depth", png(64, 64, 33, 3), false},
      {"a JPEG", jpeg, false},
      {"no header chunk first", wrongChunk, false},
      {"cut short", shortened, false},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoteAppIcon::acceptable(c.bytes), c.accepted) << c.name;
  EXPECT_EQ(RemoteAppIcon::pngSize(png(300, 200)), (RemoteAppIcon::Size{300, 200}));
}

}  // namespace
}  // namespace quandrel
