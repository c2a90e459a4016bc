#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/video/codec_capture_encoders.h"
#include "engine/video/codec_frame_decoder.h"
#include "engine/video/video_pixel_conversion.h"
#include "platform/linux/ffmpeg/jpeg_codec_turbojpeg.h"
#include "platform/linux/ffmpeg/video_decoder_ffmpeg.h"
#include "platform/linux/ffmpeg/video_encoder_ffmpeg.h"

// The capture side's encoders and the viewing side's decoder on the real
// libx264, libavcodec and libturbojpeg: a captured picture crosses as a
// packet and comes back within tolerance.
namespace quandrel {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

platform::ScreenFrame pattern(int shift) {
  platform::ScreenFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.stride = kWidth * 4;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(frame.stride * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = pixels->data() + y * frame.stride + 4 * x;
      const int block = ((x + shift) / 40 + y / 40) % 4;
      p[0] = static_cast<std::uint8_t>(block * 60), p[1] = static_cast<std::uint8_t>(x * 255 / kWidth);
      p[2] = static_cast<std::uint8_t>(255 - block * 50), p[3] = 255;
    }
  }
  frame.pixels = std::move(pixels);
  return frame;
}

double meanDifference(const platform::ScreenFrame& sent, const platform::VideoPicture& shown) {
  double sum = 0;
  for (std::size_t i = 0; i < sent.pixels->size(); ++i) {
    if (i % 4 != 3) sum += std::abs(int((*sent.pixels)[i]) - int(shown.luma[i]));
  }
  return sum / (kWidth * kHeight * 3.0);
}

class VideoCodecIntegrationTest : public ::testing::Test {
protected:
  ManualScheduler scheduler;
  std::shared_ptr<PreparedVideoEncoders> cache = PreparedVideoEncoders::make(scheduler, [] { return true; });
  CodecCaptureEncoders encoders{&platform::VideoEncoderFfmpeg::make, *cache,
                                std::make_shared<platform::JpegCodecTurbojpeg>()};
  CodecFrameDecoder decoder{&platform::VideoDecoderFfmpeg::make, std::make_shared<platform::JpegCodecTurbojpeg>()};
  std::vector<std::pair<Bytes, bool>> packets;

  RemoteViewFrame header(std::uint64_t sequence, RemoteViewCodec codec, std::size_t bytes, bool key) {
    return RemoteViewFrame::make(Uuid::random(), Uuid::random(), sequence, kWidth, kHeight,
                                 static_cast<std::int64_t>(bytes), codec, key);
  }
};

TEST_F(VideoCodecIntegrationTest, H264FramesCrossWithinToleranceAndForcedKeyFramesAreKeyFrames) {
  auto encoder = encoders.create(RemoteViewCodec::h264, kWidth, kHeight, 30, 2000000,
                                 [this](Bytes packet, bool key) { packets.emplace_back(std::move(packet), key); }, [] {});
  ASSERT_TRUE(encoder) << "libx264 is part of the build's packages";
  const std::vector<bool> forced = {false, false, false, true, false};
  for (std::size_t i = 0; i < forced.size(); ++i) {
    if (forced[i]) encoder->forceKeyFrame();
    const auto sent = pattern(static_cast<int>(i) * 4);
    ASSERT_TRUE(encoder->encode(sent, static_cast<double>(i) / 30, 1.0 / 30));
    ASSERT_EQ(packets.size(), i + 1) << "one packet per picture, before encode returns";
    const auto& [packet, key] = packets.back();
    EXPECT_EQ(key, i == 0 || forced[i]) << "frame " << i;
    auto picture = decoder.decode(header(i + 1, RemoteViewCodec::h264, packet.size(), key), packet);
    ASSERT_TRUE(picture) << "frame " << i;
    ASSERT_EQ(picture->format, platform::VideoPicture::Format::nv12) << "the stream is tagged BT.709";
    auto shown = VideoPixelConversion::toBgra(*picture);
    ASSERT_TRUE(shown);
    EXPECT_LT(meanDifference(sent, *shown), 6.0) << "frame " << i;
  }
}

TEST_F(VideoCodecIntegrationTest, HevcWithoutHardwareGivesNoEncoderAndJpegCrosses) {
  auto hevc = encoders.create(RemoteViewCodec::hevc, kWidth, kHeight, 30, 2000000, [](Bytes, bool) {}, [] {});
  if (hevc) GTEST_LOG_(INFO) << "this machine encodes HEVC in hardware";
  const auto sent = pattern(0);
  auto jpeg = encoders.encodeJpeg(sent, 0.8);
  ASSERT_TRUE(jpeg);
  auto picture = decoder.decode(header(1, RemoteViewCodec::jpeg, jpeg->size(), true), *jpeg);
  ASSERT_TRUE(picture);
  EXPECT_LT(meanDifference(sent, *picture), 6.0);
  auto wrong = decoder.decode(
      RemoteViewFrame::make(Uuid::random(), Uuid::random(), 2, kWidth, kHeight - 1,
                            static_cast<std::int64_t>(jpeg->size()), RemoteViewCodec::jpeg, true),
      *jpeg);
  EXPECT_FALSE(wrong) << "a JPEG larger than its header is refused";
}

}  // namespace
}  // namespace quandrel
