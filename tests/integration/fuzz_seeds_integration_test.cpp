#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/video/codec_capture_encoders.h"
#include "engine/video/h264_packet.h"
#include "engine/video/jpeg_frame_reader.h"
#include "engine/video/video_datagram.h"
#include "engine/wire/binary_video.h"
#include "platform/linux/ffmpeg/jpeg_codec_turbojpeg.h"
#include "platform/linux/ffmpeg/video_encoder_ffmpeg.h"

// The seed inputs of the video fuzz targets (fuzz/seeds/<target>/) are real
// pictures of the program's own encoders, so that replaying them gets past
// the readers' headers into the decoders. Each is read here as its target
// reads it. With QUANDREL_WRITE_FUZZ_SEEDS=1 in the environment the test
// first makes them again from a small picture.
namespace quandrel {
namespace {

constexpr int kSeedWidth = 64;
constexpr int kSeedHeight = 48;
const std::filesystem::path kSeeds = QUANDREL_FUZZ_SEEDS;

platform::ScreenFrame seedPicture(int shift) {
  platform::ScreenFrame frame;
  frame.width = kSeedWidth;
  frame.height = kSeedHeight;
  frame.stride = kSeedWidth * 4;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(frame.stride * kSeedHeight);
  for (int y = 0; y < kSeedHeight; ++y) {
    for (int x = 0; x < kSeedWidth; ++x) {
      std::uint8_t* p = pixels->data() + y * frame.stride + 4 * x;
      const int block = ((x + shift) / 16 + y / 16) % 4;
      p[0] = static_cast<std::uint8_t>(block * 60), p[1] = static_cast<std::uint8_t>(x * 4);
      p[2] = static_cast<std::uint8_t>(255 - block * 50), p[3] = 255;
    }
  }
  frame.pixels = std::move(pixels);
  return frame;
}

Bytes readSeed(const std::string& target, const std::string& name) {
  std::ifstream in(kSeeds / target / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(kSeeds / target);
  std::ofstream out(kSeeds / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

RemoteViewFrame seedHeader(std::uint64_t sequence, RemoteViewCodec codec, const Bytes& data, bool key) {
  return RemoteViewFrame::make(Uuid(), Uuid(), sequence, kSeedWidth, kSeedHeight,
                               static_cast<std::int64_t>(data.size()), codec, key);
}

// The video_datagram_assembler_fuzz input: each datagram after its 2-byte
// big-endian length.
Bytes datagramInput(const RemoteViewFrame& frame, const Bytes& data) {
  Bytes input;
  for (const Bytes& datagram : VideoDatagram::fragments(frame, data)) {
    input.push_back(static_cast<std::uint8_t>(datagram.size() >> 8));
    input.push_back(static_cast<std::uint8_t>(datagram.size()));
    input.insert(input.end(), datagram.begin(), datagram.end());
  }
  return input;
}

void writeSeeds() {
  ManualScheduler scheduler;
  auto cache = PreparedVideoEncoders::make(scheduler, [] { return true; });
  CodecCaptureEncoders encoders{&platform::VideoEncoderFfmpeg::make, *cache,
                                std::make_shared<platform::JpegCodecTurbojpeg>()};
  std::vector<std::pair<Bytes, bool>> packets;
  auto encoder = encoders.create(
      RemoteViewCodec::h264, kSeedWidth, kSeedHeight, 30, 500000,
      [&](Bytes packet, bool key) { packets.emplace_back(std::move(packet), key); }, [] {});
  ASSERT_TRUE(encoder) << "libx264 is part of the build's packages";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(encoder->encode(seedPicture(i * 4), i / 30.0, 1.0 / 30));
  ASSERT_EQ(packets.size(), 2u);
  const auto& [key, isKey] = packets[0];
  const auto& [delta, isDelta] = packets[1];
  ASSERT_TRUE(isKey && !isDelta);
  writeSeed("video_packet_fuzz", "key", key);
  writeSeed("video_packet_fuzz", "delta", delta);
  const auto keyHeader = seedHeader(1, RemoteViewCodec::h264, key, true);
  writeSeed("video_frame_record_fuzz", "key", BinaryVideo::encode(keyHeader, key));
  writeSeed("video_datagram_assembler_fuzz", "key-and-delta", [&] {
    Bytes input = datagramInput(keyHeader, key);
    const Bytes more = datagramInput(seedHeader(2, RemoteViewCodec::h264, delta, false), delta);
    input.insert(input.end(), more.begin(), more.end());
    return input;
  }());

  const auto jpeg = encoders.encodeJpeg(seedPicture(0), 0.5);
  ASSERT_TRUE(jpeg);
  Bytes input{kSeedWidth - 1, kSeedHeight - 1};
  input.insert(input.end(), jpeg->begin(), jpeg->end());
  writeSeed("jpeg_frame_reader_fuzz", "picture", input);
  const auto jpegHeader = seedHeader(3, RemoteViewCodec::jpeg, *jpeg, true);
  writeSeed("video_frame_record_fuzz", "jpeg", BinaryVideo::encode(jpegHeader, *jpeg));
}

TEST(FuzzSeedsIntegrationTest, VideoSeedsAreWhatTheEncodersMakeAndTheReadersTakeThem) {
  if (const char* write = std::getenv("QUANDREL_WRITE_FUZZ_SEEDS"); write != nullptr && std::string(write) == "1") {
    ASSERT_NO_FATAL_FAILURE(writeSeeds());
  }
  const Bytes key = readSeed("video_packet_fuzz", "key");
  const H264Packet packet = H264Packet::decode(key);
  EXPECT_TRUE(packet.keyFrame);
  EXPECT_FALSE(H264Packet::decode(readSeed("video_packet_fuzz", "delta")).keyFrame);

  const auto record = BinaryVideo::decode(readSeed("video_frame_record_fuzz", "key"));
  EXPECT_EQ(record.data, key);
  EXPECT_EQ(BinaryVideo::decode(readSeed("video_frame_record_fuzz", "jpeg")).frame.codec, RemoteViewCodec::jpeg);

  VideoDatagramAssembler assembler;
  const Bytes datagrams = readSeed("video_datagram_assembler_fuzz", "key-and-delta");
  int complete = 0;
  for (std::size_t at = 0; at + 2 <= datagrams.size();) {
    const std::size_t length = (std::size_t(datagrams[at]) << 8) | datagrams[at + 1];
    ASSERT_LE(at + 2 + length, datagrams.size());
    if (assembler.append(ByteSpan(datagrams).subspan(at + 2, length), Uuid(), 1)) ++complete;
    at += 2 + length;
  }
  EXPECT_EQ(complete, 2);

  const Bytes jpeg = readSeed("jpeg_frame_reader_fuzz", "picture");
  ASSERT_GT(jpeg.size(), 2u);
  platform::JpegCodecTurbojpeg codec;
  const ByteSpan body = ByteSpan(jpeg).subspan(2);
  const auto picture = JpegFrameReader::read(
      codec, body, seedHeader(1, RemoteViewCodec::jpeg, Bytes(body.begin(), body.end()), true));
  EXPECT_EQ(picture.width, jpeg[0] + 1);
  EXPECT_EQ(picture.height, jpeg[1] + 1);
}

}  // namespace
}  // namespace quandrel
