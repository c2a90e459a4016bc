#include "engine/video/remote_video_frame_decoder.h"

#include <gtest/gtest.h>

#include "engine/video/h264_low_latency_encoder.h"
#include "engine/video/video_codec_test_support.h"
#include "platform/fake/fake_jpeg_codec.h"

namespace quandrel {
namespace {

using platform::VideoPicture;

class RemoteVideoFrameDecoderTest : public ::testing::Test {
protected:
  // Packets of the fake H.264 encoder for 64 x 32 pictures, key frame first.
  std::vector<Bytes> h264Packets(int count) {
    std::vector<Bytes> packets;
    auto encoder = H264LowLatencyEncoder::make(
        64, 32, 30, 1000000, RemoteViewCodec::h264, [&](Bytes packet, bool) { packets.push_back(std::move(packet)); },
        [] {}, [this](const platform::VideoEncoderSettings& s) { return fakePlatform.createVideoEncoder(s); });
    for (int i = 0; i < count; ++i) encoder->encode(testing::solidPicture(64, 32, 10, 20, 30));
    return packets;
  }
  RemoteViewFrame header(std::uint64_t sequence, RemoteViewCodec codec, std::int64_t width, std::int64_t height,
                         bool key = true) {
    return RemoteViewFrame::make(Uuid::random(), Uuid::random(), sequence, width, height, 1, codec, key);
  }
  std::optional<bool> failure(const std::expected<VideoPicture, FrameDecodeFailure>& result) {
    if (result) return std::nullopt;
    return result.error().codecFailure;
  }

  platform::FakePlatform fakePlatform;
  std::shared_ptr<platform::FakeJpegCodec> jpeg = std::make_shared<platform::FakeJpegCodec>();
  RemoteVideoFrameDecoder decoder{
      [this](platform::VideoCodecKind codec) { return fakePlatform.createVideoDecoder(codec); }, jpeg};
};

TEST_F(RemoteVideoFrameDecoderTest, JpegFramesDecodeOnlyAtTheirHeadersSize) {
  const Bytes bytes = platform::FakeJpegCodec::encode(40, 30, 1, 2, 3);
  auto picture = decoder.decode(header(1, RemoteViewCodec::jpeg, 40, 30), bytes);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->format, VideoPicture::Format::bgra);
  EXPECT_EQ(picture->width, 40);
  EXPECT_EQ(picture->luma[2], 3);

  const Bytes garbage{0xff, 0xd8, 0x00};
  EXPECT_EQ(failure(decoder.decode(header(2, RemoteViewCodec::jpeg, 1280, 720), bytes)), false);
  EXPECT_EQ(failure(decoder.decode(header(3, RemoteViewCodec::jpeg, 40, 30), garbage)), false);
  RemoteVideoFrameDecoder withoutCodec{
      [this](platform::VideoCodecKind codec) { return fakePlatform.createVideoDecoder(codec); }, nullptr};
  EXPECT_EQ(failure(withoutCodec.decode(header(4, RemoteViewCodec::jpeg, 40, 30), bytes)), false);
}

TEST_F(RemoteVideoFrameDecoderTest, VideoDecoderErrorsAreCodecFailures) {
  const std::vector<Bytes> packets = h264Packets(2);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(failure(decoder.decode(header(1, RemoteViewCodec::h264, 64, 32, false), packets[1])), true)
      << "a delta frame before any key frame";
  auto picture = decoder.decode(header(2, RemoteViewCodec::h264, 64, 32), packets[0]);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 64);
  EXPECT_TRUE(decoder.decode(header(3, RemoteViewCodec::h264, 64, 32, false), packets[1]).has_value());
  EXPECT_EQ(failure(decoder.decode(header(4, RemoteViewCodec::h264, 64, 32), Bytes{1, 2, 3})), true);
  EXPECT_EQ(failure(decoder.decode(header(5, RemoteViewCodec::h264, 640, 320), packets[0])), true)
      << "a picture of another size than the header";

  // A new session: the stream must start again with a key frame.
  decoder.reset();
  EXPECT_EQ(failure(decoder.decode(header(1, RemoteViewCodec::h264, 64, 32, false), packets[1])), true);
}

}  // namespace
}  // namespace quandrel
