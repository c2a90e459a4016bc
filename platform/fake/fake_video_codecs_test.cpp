#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace quandrel::platform {
namespace {

VideoEncoderSettings settings(VideoCodecKind codec) {
  return {.codec = codec, .width = 64, .height = 32, .framesPerSecond = 30, .bitRate = 1000000, .keyFrameInterval = 3};
}

TEST(FakeVideoCodecsTest, EncodedFramesDecodeToThePictureSizeAndSample) {
  FakePlatform platform;
  for (auto codec : {VideoCodecKind::h264, VideoCodecKind::hevc}) {
    auto encoder = platform.createVideoEncoder(settings(codec));
    auto decoder = platform.createVideoDecoder(codec);
    ASSERT_TRUE(encoder && decoder);
    VideoPicture picture = VideoPicture::bgra(64, 32);
    picture.luma[0] = 10, picture.luma[1] = 20, picture.luma[2] = 30, picture.luma[3] = 255;
    std::vector<bool> keys;
    for (int i = 0; i < 4; ++i) {
      auto frame = (*encoder)->encode(picture, false);
      ASSERT_TRUE(frame && *frame);
      keys.push_back((*frame)->keyFrame);
      EXPECT_EQ((*frame)->parameterSets.size(), (*frame)->keyFrame ? (codec == VideoCodecKind::hevc ? 3u : 2u) : 0u);
      auto decoded = (*decoder)->decode((*frame)->parameterSets, (*frame)->accessUnit, VideoDecoder::Output::bgra);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->width, 64);
      EXPECT_EQ(decoded->luma[4 * 70 + 2], 30);
    }
    EXPECT_EQ(keys, (std::vector<bool>{true, false, false, true}));
  }
}

TEST(FakeVideoCodecsTest, DecoderNeedsAKeyFrameAndKnobsFail) {
  FakePlatform platform;
  auto encoder = *platform.createVideoEncoder(settings(VideoCodecKind::h264));
  auto decoder = *platform.createVideoDecoder(VideoCodecKind::h264);
  auto key = **encoder->encode(VideoPicture::bgra(64, 32), false);
  auto delta = **encoder->encode(VideoPicture::bgra(64, 32), false);
  EXPECT_FALSE(decoder->decode({}, delta.accessUnit, VideoDecoder::Output::bgra));
  EXPECT_TRUE(decoder->decode(key.parameterSets, key.accessUnit, VideoDecoder::Output::bgra));
  EXPECT_TRUE(decoder->decode({}, delta.accessUnit, VideoDecoder::Output::bgra));
  decoder->reset();
  EXPECT_FALSE(decoder->decode({}, delta.accessUnit, VideoDecoder::Output::bgra));

  EXPECT_FALSE(encoder->encode(VideoPicture::bgra(32, 32), false)) << "wrong size";
  platform.videoEncoders().failEncoding(true);
  EXPECT_FALSE(encoder->encode(VideoPicture::bgra(64, 32), false));
  platform.videoEncoders().failEncoding(false);
  platform.videoEncoders().dropFrames(true);
  auto dropped = encoder->encode(VideoPicture::bgra(64, 32), true);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(*dropped);
  platform.videoEncoders().failCreation(VideoCodecKind::hevc, PlatformError::unavailable("no hardware"));
  EXPECT_FALSE(platform.createVideoEncoder(settings(VideoCodecKind::hevc)));
  EXPECT_TRUE(platform.createVideoEncoder(settings(VideoCodecKind::h264)));
}

TEST(FakeVideoCodecsTest, JpegHeaderBoundsDecoding) {
  FakePlatform platform;
  auto codec = *platform.createJpegCodec();
  auto jpeg = FakeJpegCodec::encode(100, 50, 1, 2, 3);
  EXPECT_EQ(codec->readHeader(jpeg), (JpegCodec::PixelSize{100, 50}));
  EXPECT_FALSE(codec->decode(jpeg, {99, 50}));
  auto picture = codec->decode(jpeg, {100, 50});
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->luma[2], 3);
}

}  // namespace
}  // namespace quandrel::platform
