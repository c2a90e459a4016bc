#include "engine/video/pixel_video_decoder.h"

#include <gtest/gtest.h>

#include "core/remote_view_error.h"
#include "engine/video/h264_low_latency_encoder.h"
#include "engine/video/testing/video_test_support.h"
#include "engine/video/video_codec_test_support.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

using platform::VideoColorMatrix;
using platform::VideoPicture;
using testing::packetError;

// Packets from the fake encoder, and a decoder on the fake decoders that
// counts the sessions it makes.
class PixelVideoDecoderTest : public ::testing::Test {
protected:
  std::shared_ptr<H264LowLatencyEncoder> encoder(RemoteViewCodec codec, int width = 64, int height = 32) {
    return H264LowLatencyEncoder::make(
        width, height, 30, 1000000, codec, [this](Bytes packet, bool) { packets.push_back(std::move(packet)); },
        [] {}, [this](const platform::VideoEncoderSettings& s) { return platform.createVideoEncoder(s); });
  }
  RemoteViewFrame header(std::uint64_t sequence, RemoteViewCodec codec, std::int64_t width = 64,
                         std::int64_t height = 32) {
    return RemoteViewFrame::make(Uuid::random(), Uuid::random(), sequence, width, height, 1, codec, true);
  }

  platform::FakePlatform platform;
  std::vector<Bytes> packets;
  int sessions = 0;
  PixelVideoDecoder decoder{[this](platform::VideoCodecKind codec) {
    ++sessions;
    return platform.createVideoDecoder(codec);
  }};
};

TEST_F(PixelVideoDecoderTest, KeepsOneSessionWhileTheFormatStaysTheSame) {
  auto source = encoder(RemoteViewCodec::h264);
  const VideoPicture untagged = VideoPicture::nv12(64, 32, std::nullopt, false);
  for (int i = 0; i < 3; ++i) source->encode(untagged);
  source->rebind([this](Bytes packet, bool) { packets.push_back(std::move(packet)); }, [] {});
  source->encode(untagged);  // a second key frame, same parameter sets
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const VideoPicture picture = decoder.decode(packets[i], header(i + 1, RemoteViewCodec::h264));
    EXPECT_EQ(picture.format, VideoPicture::Format::bgra) << "an untagged stream decodes to BGRA";
  }
  EXPECT_EQ(sessions, 1);

  // Other parameter sets (captured BGRA is tagged BT.709) make a new
  // session, and NV12 with the converted colour.
  packets.clear();
  source->encode(testing::solidPicture(64, 32, 255, 255, 255));
  const VideoPicture tagged = decoder.decode(packets[0], header(10, RemoteViewCodec::h264));
  EXPECT_EQ(sessions, 2);
  EXPECT_EQ(tagged.format, VideoPicture::Format::nv12);
  EXPECT_EQ(tagged.matrix, VideoColorMatrix::bt709);
  EXPECT_EQ(tagged.luma[0], 235) << "white in video range";

  // Another codec makes a new session too.
  packets.clear();
  encoder(RemoteViewCodec::hevc)->encode(testing::solidPicture(64, 32, 1, 1, 1));
  decoder.decode(packets[0], header(11, RemoteViewCodec::hevc));
  EXPECT_EQ(sessions, 3);
}

TEST_F(PixelVideoDecoderTest, RefusesWhatItCannotDecode) {
  auto source = encoder(RemoteViewCodec::h264);
  source->encode(testing::solidPicture(64, 32, 0, 0, 0));
  source->encode(testing::solidPicture(64, 32, 0, 0, 0));
  EXPECT_EQ(packetError([&] { decoder.decode(packets[1], header(2, RemoteViewCodec::h264)); }),
            H264PacketError::Kind::missingParameterSets);
  EXPECT_FALSE(decoder.hasSession()) << "a delta frame first leaves no session";
  EXPECT_EQ(packetError([&] { decoder.decode(Bytes{1, 2, 3}, header(2, RemoteViewCodec::h264)); }),
            H264PacketError::Kind::malformed);

  platform.videoDecoders().failCreation(platform::PlatformError::unavailable("none"));
  EXPECT_EQ(packetError([&] { decoder.decode(packets[0], header(1, RemoteViewCodec::h264)); }),
            H264PacketError::Kind::formatDescription);
  platform.videoDecoders().failCreation(std::nullopt);
  EXPECT_NO_THROW(decoder.decode(packets[1], header(2, RemoteViewCodec::h264))) << "creation is retried";

  platform.videoDecoders().failDecoding(true);
  EXPECT_EQ(packetError([&] { decoder.decode(packets[1], header(3, RemoteViewCodec::h264)); }),
            H264PacketError::Kind::sampleBuffer);
  platform.videoDecoders().failDecoding(false);

  // A header that understates (or overstates) the picture is refused.
  for (auto [width, height] : {std::pair{32, 32}, std::pair{64, 64}}) {
    try {
      decoder.decode(packets[1], header(4, RemoteViewCodec::h264, width, height));
      ADD_FAILURE() << "a picture of another size than its header passed";
    } catch (const Error<RemoteViewError>& e) {
      EXPECT_EQ(e.code(), RemoteViewError::invalidFrame);
    }
  }

  decoder.reset();
  EXPECT_EQ(packetError([&] { decoder.decode(packets[1], header(5, RemoteViewCodec::h264)); }),
            H264PacketError::Kind::missingParameterSets);
}

}  // namespace
}  // namespace quandrel
