#include "platform/linux/ffmpeg/video_encoder_x264.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/linux/ffmpeg/annex_b.h"
#include "platform/linux/ffmpeg/swscale_conversion.h"

extern "C" {
#include <x264.h>
}

namespace quandrel::platform {

namespace {

constexpr int kMacroblock = 16;

// The H.264 matrix_coefficients code of `matrix` (2: unspecified).
int matrixCodeOf(std::optional<VideoColorMatrix> matrix) {
  if (!matrix) return 2;
  switch (*matrix) {
    case VideoColorMatrix::bt601:
      return 6;
    case VideoColorMatrix::bt709:
      return 1;
    case VideoColorMatrix::bt2020:
      return 9;
  }
  return 2;
}

struct EncoderClose {
  void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
};
using Encoder = std::unique_ptr<x264_t, EncoderClose>;

// An open x264 encoder for `settings` and `matrix`.
std::expected<Encoder, PlatformError> openEncoder(const VideoEncoderSettings& settings,
                                                  std::optional<VideoColorMatrix> matrix) {
  x264_param_t param;
  if (x264_param_default_preset(&param, "ultrafast", "zerolatency") < 0) {
    return std::unexpected(PlatformError::failed("x264 lacks its fastest preset"));
  }
  param.i_log_level = X264_LOG_NONE;
  // One thread: the screen usually changes in a small part, and then waking
  // a thread per slice costs more CPU than the slices save (and more wall
  // time on a busy machine); a whole new 1080p picture still encodes within
  // the frame budget on one core (bench/video_codec_bench).
  param.i_threads = 1;
  param.i_width = settings.width;
  param.i_height = settings.height;
  param.i_csp = X264_CSP_NV12;
  param.i_fps_num = static_cast<std::uint32_t>(settings.framesPerSecond);
  param.i_fps_den = 1;
  param.i_timebase_num = 1;
  param.i_timebase_den = static_cast<std::uint32_t>(settings.framesPerSecond);
  param.i_keyint_max = settings.keyFrameInterval;
  param.i_bframe = 0;
  const auto kilobits = static_cast<int>(std::clamp<std::int64_t>(settings.bitRate / 1000, 1, INT_MAX));
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = kilobits;
  param.rc.i_vbv_max_bitrate = kilobits;
  param.rc.i_vbv_buffer_size = kilobits;
  param.vui.i_colmatrix = matrixCodeOf(matrix);
  param.vui.b_fullrange = 0;
  // Every key frame starts with its SPS and PPS, in Annex B.
  param.b_repeat_headers = 1;
  param.b_annexb = 1;
  param.analyse.b_mb_info = 1;
  Encoder encoder(x264_encoder_open(&param));
  if (!encoder) return std::unexpected(PlatformError::failed("encoder would not open"));
  return encoder;
}

class VideoEncoderX264Impl final : public VideoEncoder {
public:
  VideoEncoderX264Impl(VideoEncoderSettings settings, Encoder encoder)
      : settings_(settings),
        encoder_(std::move(encoder)),
        columns_((settings.width + kMacroblock - 1) / kMacroblock),
        unchanged_(static_cast<std::size_t>(columns_ * ((settings.height + kMacroblock - 1) / kMacroblock))) {}

  const VideoEncoderSettings& settings() const override { return settings_; }

  bool setColorMatrix(std::optional<VideoColorMatrix> matrix) override {
    wantedMatrix_ = matrix;
    return true;
  }

  std::expected<std::optional<EncodedVideoFrame>, PlatformError> encode(const VideoPicture& picture,
                                                                        bool forceKeyFrame) override {
    // Told changes count only against a picture this encoder took in last.
    bool follows = std::exchange(previousEncoded_, false);
    if (!picture.isValid() || picture.width != settings_.width || picture.height != settings_.height) {
      return std::unexpected(PlatformError::failed("picture does not fit the encoder"));
    }
    if (wantedMatrix_ != matrix_ || !encoder_) {
      auto reopened = openEncoder(settings_, wantedMatrix_);
      if (!reopened) return std::unexpected(reopened.error());
      encoder_ = std::move(*reopened);
      matrix_ = wantedMatrix_;
      pts_ = 0;
      follows = false;
    }
    std::optional<VideoPicture> converted;
    if (picture.format == VideoPicture::Format::bgra) {
      converted = scaler_.toNv12(picture, matrix_.value_or(VideoColorMatrix::bt601));
      if (!converted) return std::unexpected(PlatformError::failed("no BGRA conversion"));
    }
    const VideoPicture& nv12 = converted ? *converted : picture;
    x264_picture_t in;
    x264_picture_init(&in);
    in.i_type = forceKeyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;
    in.i_pts = pts_++;
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    // x264 only reads the planes, and copies them before the call returns.
    in.img.plane[0] = const_cast<std::uint8_t*>(nv12.luma.data());
    in.img.i_stride[0] = static_cast<int>(nv12.lumaStride);
    in.img.plane[1] = const_cast<std::uint8_t*>(nv12.chroma.data());
    in.img.i_stride[1] = static_cast<int>(nv12.chromaStride);
    in.prop.mb_info = follows && markUnchanged(picture) ? unchanged_.data() : nullptr;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(encoder_.get(), &nals, &count, &in, &out);
    previousEncoded_ = size >= 0;
    if (size < 0) return std::unexpected(PlatformError::failed("encoding failed"));
    if (size == 0 || count == 0) return std::optional<EncodedVideoFrame>{};
    // The NAL units of one call lie one after another in one buffer.
    const std::span<const std::uint8_t> stream(nals[0].p_payload, static_cast<std::size_t>(size));
    auto frame = AnnexB::toFrame(stream, VideoCodecKind::h264, out.b_keyframe != 0);
    if (!frame) return std::unexpected(PlatformError::failed("encoder output without its parameter sets"));
    return std::optional<EncodedVideoFrame>(std::move(*frame));
  }

private:
  // Marks every macroblock that no changed rectangle touches as unchanged;
  // false when nothing is known (every macroblock is looked at).
  bool markUnchanged(const VideoPicture& picture) {
    if (!picture.changedSincePrevious) return false;
    std::fill(unchanged_.begin(), unchanged_.end(), std::uint8_t{X264_MBINFO_CONSTANT});
    for (const PictureRect& rect : *picture.changedSincePrevious) {
      if (rect.width <= 0 || rect.height <= 0) continue;
      // Whole chroma samples: a change at an odd edge also changes the
      // chroma sample it shares with its neighbour.
      const int left = std::clamp(rect.x, 0, settings_.width) & ~1;
      const int top = std::clamp(rect.y, 0, settings_.height) & ~1;
      const int right = std::min(settings_.width, (std::clamp(rect.x + rect.width, 0, settings_.width) + 1) & ~1);
      const int bottom = std::min(settings_.height, (std::clamp(rect.y + rect.height, 0, settings_.height) + 1) & ~1);
      if (right <= left || bottom <= top) continue;
      for (int row = top / kMacroblock; row <= (bottom - 1) / kMacroblock; ++row) {
        const auto first = unchanged_.begin() + row * columns_ + left / kMacroblock;
        std::fill(first, first + ((right - 1) / kMacroblock - left / kMacroblock + 1), std::uint8_t{0});
      }
    }
    return true;
  }

  VideoEncoderSettings settings_;
  Encoder encoder_;
  SwscaleConversion scaler_;
  const int columns_;
  // One flag a macroblock, row by row, handed to x264 with each picture.
  std::vector<std::uint8_t> unchanged_;
  // The picture before went through this encoder (so changes told against
  // it are changes against x264's reference).
  bool previousEncoded_ = false;
  std::optional<VideoColorMatrix> matrix_;
  std::optional<VideoColorMatrix> wantedMatrix_;
  std::int64_t pts_ = 0;
};

}  // namespace

Created<VideoEncoder> VideoEncoderX264::make(const VideoEncoderSettings& settings) {
  if (!settings.isValid() || settings.codec != VideoCodecKind::h264) {
    return std::unexpected(PlatformError::failed("invalid encoder settings"));
  }
  auto encoder = openEncoder(settings, std::nullopt);
  if (!encoder) return std::unexpected(encoder.error());
  return std::make_unique<VideoEncoderX264Impl>(settings, std::move(*encoder));
}

}  // namespace quandrel::platform
