#include "ipc/local_frame.h"

#include <gtest/gtest.h>

namespace quandrel::ipc {
namespace {

TEST(LocalFrameTest, PrefixesTheBigEndianLength) {
  EXPECT_EQ(LocalFrame::encode({}, 0), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(LocalFrame::encode({'a', 'b'}, 2), (Bytes{0, 0, 0, 2, 'a', 'b'}));
  const auto large = LocalFrame::encode(Bytes(0x0102, 7), 0x0102);
  ASSERT_TRUE(large);
  EXPECT_EQ(Bytes(large->begin(), large->begin() + 4), (Bytes{0, 0, 1, 2}));
  EXPECT_EQ(large->size(), 4u + 0x0102);
  EXPECT_FALSE(LocalFrame::encode({'a', 'b', 'c'}, 2));
}

TEST(LocalFrameTest, HeadersAnnouncingTooMuchOrOfAnotherSizeAreRefused) {
  EXPECT_EQ(LocalFrame::payloadLength(Bytes{0, 0, 1, 0}, 256), 256u);
  EXPECT_EQ(LocalFrame::payloadLength(Bytes{0, 0, 0, 0}, 0), 0u);
  EXPECT_FALSE(LocalFrame::payloadLength(Bytes{0, 0, 1, 1}, 256));
  EXPECT_FALSE(LocalFrame::payloadLength(Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 65536));
  EXPECT_FALSE(LocalFrame::payloadLength(Bytes{0, 0, 1}, 256));
  EXPECT_FALSE(LocalFrame::payloadLength(Bytes{0, 0, 0, 1, 0}, 256));
}

}  // namespace
}  // namespace quandrel::ipc
