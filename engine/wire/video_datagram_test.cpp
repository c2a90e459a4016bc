#include "engine/wire/video_datagram.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(VideoDatagram, RecognisesItsMagicOnly) {
  EXPECT_TRUE(VideoDatagram::hasMagic(Bytes{0x51, 0x44, 0x44, 0x31, 0x00, 0x01}));
  EXPECT_TRUE(VideoDatagram::hasMagic(Bytes{0x51, 0x44, 0x44, 0x31}));
  EXPECT_FALSE(VideoDatagram::hasMagic(Bytes{0x51, 0x44, 0x44}));
  EXPECT_FALSE(VideoDatagram::hasMagic(Bytes{0x51, 0x44, 0x56, 0x32, 0x00}));  // a frame record
  EXPECT_FALSE(VideoDatagram::hasMagic(Bytes{}));
}

}  // namespace
}  // namespace quandrel
