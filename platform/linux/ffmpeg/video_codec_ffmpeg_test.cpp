#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/ffmpeg/annex_b.h"
#include "platform/linux/ffmpeg/jpeg_codec_turbojpeg.h"
#include "platform/linux/ffmpeg/video_decoder_ffmpeg.h"
#include "platform/linux/ffmpeg/video_encoder_ffmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace quandrel::platform {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Large flat blocks and a slow gradient: survives lossy coding closely.
VideoPicture pattern(int shift = 0) {
  VideoPicture picture = VideoPicture::bgra(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &picture.luma[y * picture.lumaStride + 4 * x];
      const int block = ((x + shift) / 40 + y / 40) % 4;
      p[0] = static_cast<std::uint8_t>(block * 60);
      p[1] = static_cast<std::uint8_t>(x * 255 / kWidth);
      p[2] = static_cast<std::uint8_t>(255 - block * 50);
      p[3] = 255;
    }
  }
  return picture;
}

double meanDifference(const VideoPicture& a, const VideoPicture& b) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.luma.size(); ++i) {
    if (i % 4 == 3) continue;
    sum += std::abs(int(a.luma[i]) - int(b.luma[i]));
    ++count;
  }
  return sum / static_cast<double>(count);
}

VideoEncoderSettings h264Settings() {
  return {.codec = VideoCodecKind::h264, .width = kWidth, .height = kHeight, .framesPerSecond = 30,
          .bitRate = 4000000, .keyFrameInterval = 60};
}

TEST(VideoCodecFfmpegTest, H264RoundTripKeepsThePatternAndHonoursForcedKeyFrames) {
  auto encoder = VideoEncoderFfmpeg::make(h264Settings());
  if (!encoder && encoder.error().code == PlatformError::Code::unavailable) GTEST_SKIP() << encoder.error().reason;
  ASSERT_TRUE(encoder) << encoder.error().reason;
  auto decoder = VideoDecoderFfmpeg::make(VideoCodecKind::h264);
  ASSERT_TRUE(decoder);
  const std::vector<bool> forced = {false, false, false, true, false};
  for (std::size_t i = 0; i < forced.size(); ++i) {
    const VideoPicture picture = pattern(static_cast<int>(i) * 4);
    auto frame = (*encoder)->encode(picture, forced[i]);
    ASSERT_TRUE(frame && *frame) << "frame " << i;
    const bool expectKey = i == 0 || forced[i];
    EXPECT_EQ((*frame)->keyFrame, expectKey) << "frame " << i;
    EXPECT_EQ((*frame)->parameterSets.size(), expectKey ? 2u : 0u);
    auto decoded = (*decoder)->decode((*frame)->parameterSets, (*frame)->accessUnit, VideoDecoder::Output::bgra);
    ASSERT_TRUE(decoded) << decoded.error().reason;
    ASSERT_EQ(decoded->width, kWidth);
    ASSERT_EQ(decoded->height, kHeight);
    EXPECT_LT(meanDifference(picture, *decoded), 6.0) << "frame " << i;
  }
}

TEST(VideoCodecFfmpegTest, TaggedStreamsDecodeToNv12AndUntaggedToBgra) {
  auto encoder = VideoEncoderFfmpeg::make(h264Settings());
  if (!encoder) GTEST_SKIP() << encoder.error().reason;
  auto decoder = *VideoDecoderFfmpeg::make(VideoCodecKind::h264);
  auto untagged = **(*encoder)->encode(pattern(), false);
  auto picture = decoder->decode(untagged.parameterSets, untagged.accessUnit, VideoDecoder::Output::nv12WhereMatrixKnown);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->format, VideoPicture::Format::bgra);

  ASSERT_TRUE((*encoder)->setColorMatrix(VideoColorMatrix::bt709));
  auto tagged = **(*encoder)->encode(pattern(), false);
  EXPECT_TRUE(tagged.keyFrame) << "a new matrix starts with a key frame";
  picture = decoder->decode(tagged.parameterSets, tagged.accessUnit, VideoDecoder::Output::nv12WhereMatrixKnown);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->format, VideoPicture::Format::nv12);
  EXPECT_EQ(picture->matrix, VideoColorMatrix::bt709);
  EXPECT_FALSE(picture->fullRange);
  EXPECT_TRUE(picture->isValid());
}

TEST(VideoCodecFfmpegTest, DecoderRefusesWhatItCannotUse) {
  auto encoder = VideoEncoderFfmpeg::make(h264Settings());
  if (!encoder) GTEST_SKIP() << encoder.error().reason;
  auto key = **(*encoder)->encode(pattern(), false);
  auto delta = **(*encoder)->encode(pattern(8), false);
  auto decoder = *VideoDecoderFfmpeg::make(VideoCodecKind::h264);
  constexpr auto bgra = VideoDecoder::Output::bgra;
  EXPECT_FALSE(decoder->decode({}, delta.accessUnit, bgra)) << "a delta frame first";
  std::vector<std::uint8_t> overlong = key.accessUnit;
  overlong[0] = 0x7f;  // a length far past the end
  EXPECT_FALSE(decoder->decode(key.parameterSets, overlong, bgra));
  EXPECT_FALSE(decoder->decode(std::vector<std::vector<std::uint8_t>>{key.parameterSets[0]}, key.accessUnit, bgra));
  EXPECT_FALSE(decoder->decode(key.parameterSets, std::vector<std::uint8_t>{}, bgra));
  EXPECT_TRUE(decoder->decode(key.parameterSets, key.accessUnit, bgra));
  EXPECT_TRUE(decoder->decode({}, delta.accessUnit, bgra));
  decoder->reset();
  EXPECT_FALSE(decoder->decode({}, delta.accessUnit, bgra)) << "reset forgets the stream";
  EXPECT_FALSE((*encoder)->encode(VideoPicture::bgra(kWidth, kHeight + 2), false)) << "wrong size";
}

// How many of an access unit's NAL units (length-prefixed) are of `type`.
int nalCount(const std::vector<std::uint8_t>& accessUnit, int type) {
  int count = 0;
  for (std::size_t at = 0; at + 4 < accessUnit.size();) {
    const std::size_t length = (std::size_t{accessUnit[at]} << 24) | (std::size_t{accessUnit[at + 1]} << 16) |
                               (std::size_t{accessUnit[at + 2]} << 8) | accessUnit[at + 3];
    if ((accessUnit[at + 4] & 0x1f) == type) ++count;
    at += 4 + length;
  }
  return count;
}

// Pictures told to have changed only in a rectangle: every macroblock the
// rectangle touches is coded anew (at any edge, odd or on a macroblock's
// border, and in the last, partial macroblock row), as one slice each.
TEST(VideoCodecFfmpegTest, H264CodesEveryMacroblockATouchedRectangleReaches) {
  // 232 rows: the last macroblock row holds 8 of the picture's rows.
  constexpr int kTall = 232;
  auto settings = h264Settings();
  settings.height = kTall;
  auto encoder = VideoEncoderFfmpeg::make(settings);
  if (!encoder && encoder.error().code == PlatformError::Code::unavailable) GTEST_SKIP() << encoder.error().reason;
  ASSERT_TRUE(encoder) << encoder.error().reason;
  ASSERT_TRUE((*encoder)->setColorMatrix(VideoColorMatrix::bt709));
  auto decoder = *VideoDecoderFfmpeg::make(VideoCodecKind::h264);
  VideoPicture picture = VideoPicture::nv12(kWidth, kTall, VideoColorMatrix::bt709, false);
  std::fill(picture.luma.begin(), picture.luma.end(), std::uint8_t{40});
  const auto decodeLuma = [&](const EncodedVideoFrame& frame) {
    auto decoded = decoder->decode(frame.parameterSets, frame.accessUnit, VideoDecoder::Output::nv12WhereMatrixKnown);
    EXPECT_TRUE(decoded) << decoded.error().reason;
    return decoded ? *decoded : VideoPicture{};
  };
  // Several pictures of the same before the first change, so the reference
  // is as good as the stream gets.
  for (int i = 0; i < 3; ++i) decodeLuma(**(*encoder)->encode(picture, false));
  const std::vector<PictureRect> changes = {
      {17, 5, 1, 1},      // one pixel at an odd place
      {31, 40, 2, 3},     // across the border of two macroblocks
      {64, 64, 16, 16},   // exactly one macroblock
      {300, 225, 20, 7},  // the last, partial row, at the right edge
      {0, 0, kWidth, 2},  // the whole top
  };
  std::uint8_t grey = 200;
  for (const PictureRect& rect : changes) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      std::fill_n(picture.luma.begin() + y * static_cast<int>(picture.lumaStride) + rect.x, rect.width, grey);
    }
    picture.changedSincePrevious = std::vector<PictureRect>{rect};
    auto frame = (*encoder)->encode(picture, false);
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ(nalCount((*frame)->accessUnit, 1), 1) << "one slice";
    const VideoPicture decoded = decodeLuma(**frame);
    ASSERT_EQ(decoded.format, VideoPicture::Format::nv12);
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      for (int x = rect.x; x < rect.x + rect.width; ++x) {
        ASSERT_NEAR(decoded.luma[y * decoded.lumaStride + x], picture.luma[y * picture.lumaStride + x], 12)
            << "at " << x << "," << y << " of the change at " << rect.x << "," << rect.y;
      }
    }
    grey = static_cast<std::uint8_t>(grey == 200 ? 90 : 200);
  }
}

TEST(VideoCodecFfmpegTest, HevcIsOnlyMadeOnHardwareAndFailsCleanlyElsewhere) {
  auto settings = h264Settings();
  settings.codec = VideoCodecKind::hevc;
  auto encoder = VideoEncoderFfmpeg::make(settings);
  if (encoder) {
    auto frame = (*encoder)->encode(pattern(), false);
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ((*frame)->parameterSets.size(), 3u);
  } else {
    EXPECT_EQ(encoder.error().code, PlatformError::Code::unavailable) << encoder.error().reason;
  }
  EXPECT_TRUE(VideoDecoderFfmpeg::make(VideoCodecKind::hevc)) << "software HEVC decoding is always there";
}

// One key frame of a stream `width` pixels wide, made with libx264 directly
// (the product's encoder refuses such sizes): what a peer could send.
std::optional<EncodedVideoFrame> wideKeyFrame(int width) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) return std::nullopt;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = width;
  c->height = 16;
  c->time_base = {1, 30};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  av_opt_set(c->priv_data, "preset", "ultrafast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  std::optional<EncodedVideoFrame> frame;
  AVFrame* picture = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  picture->format = c->pix_fmt;
  picture->width = width;
  picture->height = 16;
  if (avcodec_open2(c, codec, nullptr) == 0 && av_frame_get_buffer(picture, 0) == 0) {
    for (int plane = 0; plane < 3; ++plane) {
      std::fill_n(picture->data[plane], picture->linesize[plane] * (plane == 0 ? 16 : 8), 128);
    }
    picture->pts = 0;
    if (avcodec_send_frame(c, picture) == 0 && avcodec_receive_packet(c, packet) == 0) {
      frame = AnnexB::toFrame({packet->data, static_cast<std::size_t>(packet->size)}, VideoCodecKind::h264, true);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&picture);
  avcodec_free_context(&c);
  return frame;
}

TEST(VideoCodecFfmpegTest, StreamsWiderThan4096AreRefused) {
  for (auto [width, decodes] : {std::pair{4096, true}, std::pair{4112, false}}) {
    const auto frame = wideKeyFrame(width);
    if (!frame) GTEST_SKIP() << "no libx264";
    auto decoder = *VideoDecoderFfmpeg::make(VideoCodecKind::h264);
    auto picture = decoder->decode(frame->parameterSets, frame->accessUnit, VideoDecoder::Output::bgra);
    EXPECT_EQ(picture.has_value(), decodes) << width;
    if (picture) {
      EXPECT_EQ(picture->width, width);
    }
  }
}

TEST(AnnexBTest, SplitsAndRejoinsNalUnits) {
  const std::vector<std::uint8_t> stream = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5, 6};
  auto frame = AnnexB::toFrame(stream, VideoCodecKind::h264, true);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->parameterSets, (std::vector<std::vector<std::uint8_t>>{{0x67, 1, 2}, {0x68, 3}}));
  EXPECT_EQ(frame->accessUnit, (std::vector<std::uint8_t>{0, 0, 0, 4, 0x65, 4, 5, 6}));
  auto back = AnnexB::fromFrame(frame->parameterSets, frame->accessUnit, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<std::uint8_t>{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5, 6,
                                              0, 0}));
  EXPECT_FALSE(AnnexB::toFrame(std::vector<std::uint8_t>{0, 0, 1, 0x65, 1}, VideoCodecKind::h264, true))
      << "a key frame without its parameter sets";
  EXPECT_FALSE(AnnexB::fromFrame({}, std::vector<std::uint8_t>{0, 0, 0, 0}, 0)) << "an empty NAL unit";
  EXPECT_FALSE(AnnexB::fromFrame({}, std::vector<std::uint8_t>{0, 0, 0, 2, 1}, 0)) << "a length past the end";
}

TEST(JpegCodecTurbojpegTest, RoundTripAndRefusals) {
  JpegCodecTurbojpeg codec;
  const VideoPicture picture = pattern();
  auto jpeg = codec.encode(picture, 90);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(codec.readHeader(*jpeg), (JpegCodec::PixelSize{kWidth, kHeight}));
  auto decoded = codec.decode(*jpeg, {kWidth, kHeight});
  ASSERT_TRUE(decoded);
  EXPECT_LT(meanDifference(picture, *decoded), 6.0);

  EXPECT_FALSE(codec.decode(*jpeg, {kWidth - 1, kHeight})) << "wider than allowed";
  EXPECT_FALSE(codec.decode(*jpeg, {kWidth, kHeight - 1})) << "taller than allowed";
  const std::vector<std::uint8_t> garbage(100, 0x42);
  EXPECT_FALSE(codec.readHeader(garbage));
  EXPECT_FALSE(codec.decode(garbage, {4096, 4096}));
  EXPECT_FALSE(codec.decode(std::span(*jpeg).first(20), {4096, 4096})) << "header cut short";
  EXPECT_FALSE(codec.encode(picture, 0));
  EXPECT_FALSE(codec.encode(VideoPicture::nv12(16, 16, VideoColorMatrix::bt709, false), 80));
}

}  // namespace
}  // namespace quandrel::platform
