#include "engine/video/h264_sample_buffer_decoder.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/video/h264_packet.h"
#include "engine/video/hevc_packet.h"
#include "engine/video/testing/video_test_support.h"

namespace quandrel {
namespace {

using testing::packetError;

TEST(H264SampleBufferDecoderTest, DeltaFramesNeedTheFormatOfAKeyFrame) {
  const Bytes key = H264Packet{true, {0x67, 1}, {0x68, 2}, {0, 0, 0, 1, 0x65}}.encoded();
  const Bytes otherKey = H264Packet{true, {0x67, 9}, {0x68, 2}, {0, 0, 0, 1, 0x65}}.encoded();
  const Bytes delta = H264Packet{false, {}, {}, {0, 0, 0, 1, 0x41}}.encoded();
  H264SampleBufferDecoder decoder;
  EXPECT_EQ(packetError([&] { decoder.decode(delta, 1, RemoteViewCodec::h264); }),
            H264PacketError::Kind::missingParameterSets);
  const VideoSample first = decoder.decode(key, 240, RemoteViewCodec::h264);
  EXPECT_TRUE(first.keyFrame);
  EXPECT_EQ(first.presentationValue, 240) << "2 s at timescale 120";
  EXPECT_EQ(first.format.parameterSets, (std::vector<Bytes>{{0x67, 1}, {0x68, 2}}));
  const VideoSample next = decoder.decode(delta, 241, RemoteViewCodec::jpeg);  // jpeg reads as H.264
  EXPECT_EQ(next.format, first.format);
  EXPECT_EQ(next.accessUnit, (Bytes{0, 0, 0, 1, 0x41}));
  EXPECT_EQ(decoder.decode(otherKey, 242, RemoteViewCodec::h264).format.parameterSets[0], (Bytes{0x67, 9}));
  EXPECT_EQ(packetError([&] { decoder.decode(Bytes{'Q', 'D', 'H', '1'}, 243, RemoteViewCodec::h264); }),
            H264PacketError::Kind::malformed);
  EXPECT_EQ(decoder.format()->parameterSets[0], (Bytes{0x67, 9})) << "a malformed packet keeps the format";
  EXPECT_EQ(decoder.decode(delta, std::numeric_limits<std::uint64_t>::max(), RemoteViewCodec::h264)
                .presentationValue,
            std::numeric_limits<std::int64_t>::max());
  decoder.reset();
  EXPECT_EQ(packetError([&] { decoder.decode(delta, 244, RemoteViewCodec::h264); }),
            H264PacketError::Kind::missingParameterSets);
}

TEST(H264SampleBufferDecoderTest, HevcFramesReadAsQDE1) {
  const Bytes key = HEVCPacket{true, {{0x40}, {0x42}, {0x44}}, {0, 0, 0, 1, 0x26}}.encoded();
  H264SampleBufferDecoder decoder;
  EXPECT_EQ(packetError([&] { decoder.decode(key, 1, RemoteViewCodec::h264); }), H264PacketError::Kind::malformed);
  const VideoSample sample = decoder.decode(key, 1, RemoteViewCodec::hevc);
  EXPECT_EQ(sample.format.codec, platform::VideoCodecKind::hevc);
  EXPECT_EQ(sample.format.parameterSets.size(), 3u);
}

}  // namespace
}  // namespace quandrel
