#include <gtest/gtest.h>

#include "engine/video/codec_capture_encoders.h"
#include "engine/video/codec_frame_decoder.h"
#include "engine/video/h264_packet.h"
#include "engine/video/testing/fake_capture_encoders.h"
#include "engine/video/video_pixel_conversion.h"
#include "platform/fake/fake_platform.h"

namespace quandrel {
namespace {

platform::ScreenFrame screenFrame(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  platform::ScreenFrame frame;
  frame.width = width;
  frame.height = height;
  frame.stride = width * 4 + 8;  // rows with padding, as shared memory gives them
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(frame.stride * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = pixels->data() + y * frame.stride + 4 * x;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
  frame.pixels = std::move(pixels);
  return frame;
}

// The capture encoders and the frame decoder on the fake platform's codecs:
// what the capture side encodes, the viewing side decodes.
class CodecAdaptersTest : public ::testing::Test {
protected:
  std::shared_ptr<platform::JpegCodec> jpeg() {
    return std::shared_ptr<platform::JpegCodec>(std::move(*platform.createJpegCodec()));
  }
  RemoteViewFrame header(std::uint64_t sequence, RemoteViewCodec codec, std::int64_t bytes, std::int64_t width = 64) {
    return RemoteViewFrame::make(Uuid::random(), Uuid::random(), sequence, width, 32, bytes, codec, true);
  }

  platform::FakePlatform platform;
  ManualScheduler scheduler;
  std::shared_ptr<PreparedVideoEncoders> cache = PreparedVideoEncoders::make(scheduler, [] { return true; });
  CodecCaptureEncoders encoders{[this](const platform::VideoEncoderSettings& s) { return platform.createVideoEncoder(s); },
                                *cache, jpeg()};
  CodecFrameDecoder decoder{[this](platform::VideoCodecKind codec) { return platform.createVideoDecoder(codec); },
                            jpeg()};
  std::vector<std::pair<Bytes, bool>> packets;
};

TEST_F(CodecAdaptersTest, CapturedFramesEncodeAndDecodeAcrossTheAdapters) {
  auto encoder = encoders.create(RemoteViewCodec::h264, 64, 32, 30, 1000000,
                                 [this](Bytes packet, bool key) { packets.emplace_back(std::move(packet), key); }, [] {});
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->resourceKey(), "h264:64:32:30:1000000");
  ASSERT_TRUE(encoder->encode(screenFrame(64, 32, 255, 255, 255), 1.0, 1.0 / 30));
  ASSERT_TRUE(encoder->encode(screenFrame(64, 32, 255, 255, 255), 1.1, 1.0 / 30));
  encoder->forceKeyFrame();
  ASSERT_TRUE(encoder->encode(screenFrame(64, 32, 255, 255, 255), 1.2, 1.0 / 30));
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ((std::vector<bool>{packets[0].second, packets[1].second, packets[2].second}),
            (std::vector<bool>{true, false, true}));

  auto delta = decoder.decode(header(2, RemoteViewCodec::h264, 1), packets[1].first);
  ASSERT_FALSE(delta);
  EXPECT_TRUE(delta.error().codecFailure) << "a delta frame first is the codec's failure";
  auto picture = decoder.decode(header(3, RemoteViewCodec::h264, 1), packets[0].first);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->format, platform::VideoPicture::Format::nv12);
  EXPECT_EQ(picture->luma[0], 235) << "white, converted in BT.709 video range";
  auto wrongSize = decoder.decode(header(4, RemoteViewCodec::h264, 1, 128), packets[2].first);
  ASSERT_FALSE(wrongSize);
  EXPECT_FALSE(wrongSize.error().codecFailure) << "a lying header is not the codec's fault";
}

// An encoder converts only what a frame says changed since the picture it
// converted last, and everything when the frame is told against another.
TEST_F(CodecAdaptersTest, EncodersConvertOnlyTheChangesSinceThePictureTheyConvertedLast) {
  auto encoder = encoders.create(
      RemoteViewCodec::h264, 64, 32, 30, 1000000, [](Bytes, bool) {}, [] {});
  ASSERT_TRUE(encoder);
  const auto painted = [](platform::ScreenFrame frame, platform::PixelRect rect, std::uint8_t grey) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(*frame.pixels);
    for (auto y = rect.y; y < rect.y + rect.height; ++y) {
      std::fill_n(pixels->data() + y * frame.stride + rect.x * 4, rect.width * 4, grey);
    }
    frame.pixels = std::move(pixels);
    return frame;
  };
  const auto wholeConversion = [](const platform::ScreenFrame& frame) {
    return *VideoPixelConversion::toNv12(frame.pixels->data(), static_cast<std::size_t>(frame.stride),
                                         static_cast<int>(frame.width), static_cast<int>(frame.height),
                                         H264LowLatencyEncoder::kCaptureMatrix, false);
  };
  // What the encoder is told changed since the picture it was given before.
  const auto told = [&] {
    const auto picture = platform.videoEncoders().lastPicture();
    return picture ? picture->changedSincePrevious : std::nullopt;
  };
  using Rects = std::vector<platform::PictureRect>;
  const auto encoded = [&](const platform::ScreenFrame& frame) {
    EXPECT_TRUE(encoder->encode(frame, 1.0, 1.0 / 30));
    const auto picture = platform.videoEncoders().lastPicture();
    const auto expected = wholeConversion(frame);
    return picture && picture->luma == expected.luma && picture->chroma == expected.chroma;
  };

  auto first = screenFrame(64, 32, 10, 20, 30);
  first.sequence = 1;
  EXPECT_TRUE(encoded(first));
  EXPECT_EQ(told(), std::nullopt) << "a first picture is new everywhere";
  // Changed at an odd place, and told so against the first picture.
  auto second = painted(first, {5, 3, 7, 9}, 200);
  second.sequence = 2;
  second.changedSince = 1;
  second.changed = {{5, 3, 7, 9}};
  EXPECT_TRUE(encoded(second));
  EXPECT_EQ(told(), (Rects{{5, 3, 7, 9}}));
  // Told against a picture this encoder never saw: converted whole.
  auto third = painted(second, {40, 20, 10, 10}, 90);
  third.sequence = 4;
  third.changedSince = 3;
  third.changed = {{0, 0, 1, 1}};
  EXPECT_TRUE(encoded(third));
  EXPECT_EQ(told(), std::nullopt);
  // A report that leaves out a change shows that only the reported part is
  // converted (a picture of the changes, not of the whole screen).
  auto fourth = painted(third, {0, 0, 64, 32}, 50);
  fourth.sequence = 5;
  fourth.changedSince = 4;
  fourth.changed = {{60, 28, 10, 10}};
  EXPECT_FALSE(encoded(fourth));
  EXPECT_EQ(told(), (Rects{{60, 28, 4, 4}})) << "clipped to the picture";
  const auto picture = platform.videoEncoders().lastPicture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->luma[0], wholeConversion(third).luma[0]) << "outside the report the old picture stays";
  EXPECT_EQ(picture->luma[31 * 64 + 63], wholeConversion(fourth).luma[31 * 64 + 63]);
}

TEST_F(CodecAdaptersTest, JpegFramesTravelThroughTheJpegCodec) {
  auto bytes = encoders.encodeJpeg(screenFrame(64, 32, 1, 2, 3), 0.75);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(platform.jpegCodec().lastQuality(), 75);
  auto picture = decoder.decode(header(1, RemoteViewCodec::jpeg, static_cast<std::int64_t>(bytes->size())), *bytes);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->luma[2], 3);
  auto wrong = decoder.decode(header(2, RemoteViewCodec::jpeg, 13, 65), *bytes);
  ASSERT_FALSE(wrong);
  EXPECT_FALSE(wrong.error().codecFailure);
  EXPECT_FALSE(encoders.encodeJpeg(platform::ScreenFrame{}, 0.5)) << "an invalid frame";
}

TEST_F(CodecAdaptersTest, ParkedEncodersComeBackByKeyAndForeignOnesAreInvalidated) {
  encoders.setEnabled(true, false);
  auto encoder = encoders.create(RemoteViewCodec::hevc, 64, 32, 30, 1000000, [](Bytes, bool) {}, [] {});
  ASSERT_TRUE(encoder);
  encoders.put(encoder, encoders.generation());
  auto taken = encoders.take("hevc:64:32:30:1000000");
  ASSERT_TRUE(taken);
  taken->rebind([this](Bytes packet, bool key) { packets.emplace_back(std::move(packet), key); }, [] {});
  ASSERT_TRUE(taken->encode(screenFrame(64, 32, 0, 0, 0), 0, 0));
  EXPECT_TRUE(packets.at(0).second) << "the first frame after a park is a key frame";

  auto foreign = std::make_shared<testing::FakeCaptureEncoder>(RemoteViewCodec::h264, 64, 32, "h264:64:32:30:1", [](Bytes, bool) {},
                                                      [] {}, testing::FakeCaptureEncoder::Behaviour::deliver);
  encoders.put(foreign, encoders.generation());
  EXPECT_TRUE(foreign->invalidated);
  EXPECT_EQ(encoders.take("h264:64:32:30:1"), nullptr);

  encoders.failed("h264:64:32:30:1000000");
  EXPECT_TRUE(encoders.unavailable("h264:64:32:30:1000000", scheduler.now() + 59));
  EXPECT_FALSE(encoders.unavailable("h264:64:32:30:1000000", scheduler.now() + 60));
}

}  // namespace
}  // namespace quandrel
