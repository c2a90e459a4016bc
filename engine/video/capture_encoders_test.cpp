#include "engine/video/capture_encoders.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_screen_capture.h"

namespace quandrel {
namespace {

TEST(CaptureEncodersTest, EncoderKeysJoinTheCodecAndItsSettings) {
  EXPECT_EQ(encoderKey(RemoteViewCodec::hevc, 1920, 1080, 60, 20000000), "hevc:1920:1080:60:20000000");
  EXPECT_EQ(encoderKey(RemoteViewCodec::h264, 2, 2, 1, 1), "h264:2:2:1:1");
}

TEST(CaptureEncodersTest, CapturedPicturesBecomePackedBgraPictures) {
  auto frame = platform::FakeScreenCapture::solidFrame(3, 2, 0xFF102030u, 12.5);
  // A padded source: 4 pixels a row, of which 3 are the picture.
  auto padded = std::make_shared<std::vector<std::uint8_t>>(4 * 4 * 2, 0xEE);
  for (int y = 0; y < 2; ++y) std::copy_n(frame.pixels->data() + y * 12, 12, padded->data() + y * 16);
  frame.pixels = padded;
  frame.stride = 16;
  const auto picture = videoPictureOf(frame);
  ASSERT_TRUE(picture.isValid());
  EXPECT_EQ(picture.lumaStride, 12u);
  std::vector<std::uint8_t> expected;
  for (int pixel = 0; pixel < 6; ++pixel) expected.insert(expected.end(), {0x30, 0x20, 0x10, 0xFF});
  EXPECT_EQ(picture.luma, expected) << "the padding is left out";
  EXPECT_EQ(picture.captureTime, 12.5);
  frame.stride = 8;
  EXPECT_FALSE(videoPictureOf(frame).isValid()) << "a stride shorter than a row";
}

}  // namespace
}  // namespace quandrel
