#include "engine/video/h264_low_latency_encoder.h"

#include <gtest/gtest.h>

#include "engine/video/h264_packet.h"
#include "engine/video/hevc_packet.h"
#include "engine/video/video_codec_test_support.h"

namespace quandrel {
namespace {

using platform::VideoColorMatrix;
using platform::VideoPicture;
using testing::solidPicture;

struct Recorder {
  std::vector<std::pair<Bytes, bool>> packets;
  int completions = 0;
};

class H264LowLatencyEncoderTest : public ::testing::Test {
protected:
  std::shared_ptr<H264LowLatencyEncoder> make(RemoteViewCodec codec, int fps = 30) {
    return H264LowLatencyEncoder::make(
        64, 32, fps, 8000000, codec, [this](Bytes packet, bool key) { recorder.packets.emplace_back(packet, key); },
        [this] { ++recorder.completions; },
        [this](const platform::VideoEncoderSettings& s) { return platform.createVideoEncoder(s); });
  }
  std::vector<bool> keys() const {
    std::vector<bool> out;
    for (const auto& [packet, key] : recorder.packets) out.push_back(key);
    return out;
  }

  platform::FakePlatform platform;
  Recorder recorder;
};

TEST_F(H264LowLatencyEncoderTest, MakesExactlyWhatWasAskedOrNothing) {
  EXPECT_EQ(make(RemoteViewCodec::jpeg), nullptr);
  auto encoder = make(RemoteViewCodec::h264);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->resourceKey(), "h264:64:32:30:8000000");
  EXPECT_EQ(H264LowLatencyEncoder::resourceKeyOf(RemoteViewCodec::hevc, 1920, 1080, 60, 12000000),
            "hevc:1920:1080:60:12000000");
  ASSERT_EQ(platform.videoEncoders().created().size(), 1u);
  EXPECT_EQ(platform.videoEncoders().created()[0].keyFrameInterval, 60) << "twice the frame rate";
  platform.videoEncoders().failCreation(platform::VideoCodecKind::hevc, platform::PlatformError::unavailable("no"));
  EXPECT_EQ(make(RemoteViewCodec::hevc), nullptr);
}

TEST_F(H264LowLatencyEncoderTest, PacketsCarryTheirCodecsLayout) {
  auto h264 = make(RemoteViewCodec::h264);
  ASSERT_TRUE(h264->encode(solidPicture(64, 32, 1, 2, 3)));
  ASSERT_TRUE(h264->encode(solidPicture(64, 32, 1, 2, 3)));
  const H264Packet key = H264Packet::decode(recorder.packets[0].first);
  EXPECT_TRUE(key.keyFrame);
  EXPECT_FALSE(key.sps.empty());
  EXPECT_FALSE(H264Packet::decode(recorder.packets[1].first).keyFrame);
  EXPECT_EQ(recorder.completions, 2);

  recorder = {};
  auto hevc = make(RemoteViewCodec::hevc);
  ASSERT_TRUE(hevc->encode(solidPicture(64, 32, 1, 2, 3)));
  EXPECT_EQ(HEVCPacket::decode(recorder.packets[0].first).parameterSets.size(), 3u);
}

TEST_F(H264LowLatencyEncoderTest, KeyFramesComeWhenTheyMust) {
  auto encoder = make(RemoteViewCodec::h264);
  auto frame = [&](std::optional<double> time = std::nullopt) {
    ASSERT_TRUE(encoder->encode(solidPicture(64, 32, 0, 0, 0, time)));
  };
  frame(0.0);     // first frame: key
  frame(1.0);
  encoder->rebind([this](Bytes p, bool k) { recorder.packets.emplace_back(p, k); }, [this] { ++recorder.completions; });
  frame(1.5);     // after rebind: key
  frame(3.0);
  frame(3.6);     // 2.1 s after the last key frame: key
  encoder->park();
  encoder->rebind([this](Bytes p, bool k) { recorder.packets.emplace_back(p, k); }, [this] { ++recorder.completions; });
  frame();        // after park: key
  EXPECT_EQ(keys(), (std::vector<bool>{true, false, true, false, true, true}));
}

TEST_F(H264LowLatencyEncoderTest, AChangedColourMatrixRetagsTheStreamWithAKeyFrame) {
  auto encoder = make(RemoteViewCodec::h264);
  auto nv12 = [](std::optional<VideoColorMatrix> matrix) { return VideoPicture::nv12(64, 32, matrix, false); };
  encoder->encode(nv12(VideoColorMatrix::bt709));  // first: key anyway
  encoder->encode(nv12(VideoColorMatrix::bt709));  // unchanged
  encoder->encode(nv12(VideoColorMatrix::bt601));  // changed
  encoder->encode(nv12(std::nullopt));             // cleared
  encoder->encode(nv12(std::nullopt));
  EXPECT_EQ(keys(), (std::vector<bool>{true, false, true, true, false}));
  const H264Packet retagged = H264Packet::decode(recorder.packets[2].first);
  EXPECT_EQ(retagged.sps.back(), 1) << "the fake SPS names BT.601";

  recorder = {};
  platform.videoEncoders().refuseColorMatrix(true);
  encoder->encode(nv12(VideoColorMatrix::bt2020));
  EXPECT_EQ(keys(), (std::vector<bool>{false})) << "a refused retag forces nothing";
}

TEST_F(H264LowLatencyEncoderTest, FailuresDropsAndInvalidation) {
  auto encoder = make(RemoteViewCodec::h264);
  encoder->encode(solidPicture(64, 32, 0, 0, 0));
  platform.videoEncoders().failEncoding(true);
  EXPECT_FALSE(encoder->encode(solidPicture(64, 32, 0, 0, 0)));
  EXPECT_EQ(recorder.completions, 2) << "a failed frame completes too";
  platform.videoEncoders().failEncoding(false);
  platform.videoEncoders().dropFrames(true);
  EXPECT_TRUE(encoder->encode(solidPicture(64, 32, 0, 0, 0))) << "a dropped frame was still taken";
  EXPECT_EQ(recorder.completions, 3);
  EXPECT_EQ(recorder.packets.size(), 1u);
  platform.videoEncoders().dropFrames(false);
  EXPECT_TRUE(encoder->encode(solidPicture(64, 32, 0, 0, 0)));
  EXPECT_EQ(keys(), (std::vector<bool>{true, true})) << "the frame after a failure is a key frame";
  EXPECT_FALSE(encoder->encode(solidPicture(32, 32, 0, 0, 0))) << "a picture of another size fails";

  encoder->invalidate();
  const int completions = recorder.completions;
  EXPECT_FALSE(encoder->encode(solidPicture(64, 32, 0, 0, 0)));
  EXPECT_EQ(recorder.completions, completions) << "nothing is called after invalidation";
  EXPECT_FALSE(encoder->isValid());
}

}  // namespace
}  // namespace quandrel
