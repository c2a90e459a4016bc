#include "platform/linux/ffmpeg/video_encoder_ffmpeg.h"

#include <memory>
#include <string>

#include "platform/linux/ffmpeg/annex_b.h"
#include "platform/linux/ffmpeg/av_handles.h"
#include "platform/linux/ffmpeg/video_encoder_x264.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace quandrel::platform {

namespace {

using av::Buffer;
using av::Context;
using av::Frame;
using av::Packet;

std::string errorText(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  return text;
}

AVColorSpace colorSpaceOf(std::optional<VideoColorMatrix> matrix) {
  if (!matrix) return AVCOL_SPC_UNSPECIFIED;
  switch (*matrix) {
    case VideoColorMatrix::bt601:
      return AVCOL_SPC_SMPTE170M;
    case VideoColorMatrix::bt709:
      return AVCOL_SPC_BT709;
    case VideoColorMatrix::bt2020:
      return AVCOL_SPC_BT2020_NCL;
  }
  return AVCOL_SPC_UNSPECIFIED;
}

int swsSpaceOf(std::optional<VideoColorMatrix> matrix) {
  if (matrix == VideoColorMatrix::bt709) return SWS_CS_ITU709;
  if (matrix == VideoColorMatrix::bt2020) return SWS_CS_BT2020;
  return SWS_CS_ITU601;
}

// An open codec context for `settings` and `matrix`, on `device` for VAAPI.
std::expected<Context, PlatformError> openContext(const VideoEncoderSettings& settings,
                                                  std::optional<VideoColorMatrix> matrix, AVBufferRef* device) {
  const AVCodec* codec = avcodec_find_encoder_by_name("hevc_vaapi");
  if (codec == nullptr) return std::unexpected(PlatformError::unavailable("no hevc_vaapi encoder"));
  Context context(avcodec_alloc_context3(codec));
  if (!context) return std::unexpected(PlatformError::failed("cannot allocate an encoder"));
  AVCodecContext* c = context.get();
  c->width = settings.width;
  c->height = settings.height;
  c->time_base = AVRational{1, settings.framesPerSecond};
  c->framerate = AVRational{settings.framesPerSecond, 1};
  c->gop_size = settings.keyFrameInterval;
  c->max_b_frames = 0;
  c->bit_rate = settings.bitRate;
  c->rc_max_rate = settings.bitRate;
  c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(settings.bitRate, INT32_MAX));
  c->colorspace = colorSpaceOf(matrix);
  c->color_range = AVCOL_RANGE_MPEG;
  c->pix_fmt = AV_PIX_FMT_VAAPI;
  Buffer frames(av_hwframe_ctx_alloc(device));
  if (!frames) return std::unexpected(PlatformError::unavailable("no VAAPI frames"));
  auto* info = reinterpret_cast<AVHWFramesContext*>(frames->data);
  info->format = AV_PIX_FMT_VAAPI;
  info->sw_format = AV_PIX_FMT_NV12;
  info->width = settings.width;
  info->height = settings.height;
  info->initial_pool_size = 4;
  if (int status = av_hwframe_ctx_init(frames.get()); status < 0) {
    return std::unexpected(PlatformError::unavailable("VAAPI frames: " + errorText(status)));
  }
  c->hw_frames_ctx = av_buffer_ref(frames.get());
  if (int status = avcodec_open2(c, codec, nullptr); status < 0) {
    return std::unexpected(PlatformError::failed("encoder would not open: " + errorText(status)));
  }
  return context;
}

class VideoEncoderFfmpegImpl final : public VideoEncoder {
public:
  VideoEncoderFfmpegImpl(VideoEncoderSettings settings, Buffer device, Context context)
      : settings_(settings),
        device_(std::move(device)),
        context_(std::move(context)),
        frame_(av_frame_alloc()),
        wrapped_(av_frame_alloc()),
        packet_(av_packet_alloc()) {}

  const VideoEncoderSettings& settings() const override { return settings_; }

  bool setColorMatrix(std::optional<VideoColorMatrix> matrix) override {
    wantedMatrix_ = matrix;
    return true;
  }

  std::expected<std::optional<EncodedVideoFrame>, PlatformError> encode(const VideoPicture& picture,
                                                                        bool forceKeyFrame) override {
    if (!picture.isValid() || picture.width != settings_.width || picture.height != settings_.height) {
      return std::unexpected(PlatformError::failed("picture does not fit the encoder"));
    }
    if (!frame_ || !wrapped_ || !packet_) return std::unexpected(PlatformError::failed("out of memory"));
    if (wantedMatrix_ != matrix_) {
      auto reopened = openContext(settings_, wantedMatrix_, device_.get());
      if (!reopened) return std::unexpected(reopened.error());
      context_ = std::move(*reopened);
      matrix_ = wantedMatrix_;
      pts_ = 0;
    }
    auto source = picture.format == VideoPicture::Format::nv12 ? wrap(picture) : fill(picture);
    if (!source) return std::unexpected(source.error());
    Frame hardware(av_frame_alloc());
    if (!hardware || av_hwframe_get_buffer(context_->hw_frames_ctx, hardware.get(), 0) < 0 ||
        av_hwframe_transfer_data(hardware.get(), *source, 0) < 0) {
      return std::unexpected(PlatformError::failed("cannot upload the picture"));
    }
    hardware->pts = pts_++;
    hardware->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int status = avcodec_send_frame(context_.get(), hardware.get());
    av_frame_unref(wrapped_.get());
    if (status < 0) return std::unexpected(PlatformError::failed("encoding failed: " + errorText(status)));
    return receive();
  }

private:
  // An NV12 picture goes to the codec as it is, without a copy: the frame's
  // planes are the picture's own bytes, which the codec only reads, and
  // copies what it keeps, before `encode` returns.
  std::expected<AVFrame*, PlatformError> wrap(const VideoPicture& picture) {
    AVFrame* f = wrapped_.get();
    av_frame_unref(f);
    f->format = AV_PIX_FMT_NV12;
    f->width = settings_.width;
    f->height = settings_.height;
    // The picture stays the caller's: these references free nothing.
    const auto keep = [](void*, std::uint8_t*) {};
    auto* luma = const_cast<std::uint8_t*>(picture.luma.data());
    auto* chroma = const_cast<std::uint8_t*>(picture.chroma.data());
    f->buf[0] = av_buffer_create(luma, picture.luma.size(), keep, nullptr, AV_BUFFER_FLAG_READONLY);
    f->buf[1] = av_buffer_create(chroma, picture.chroma.size(), keep, nullptr, AV_BUFFER_FLAG_READONLY);
    if (f->buf[0] == nullptr || f->buf[1] == nullptr) return std::unexpected(PlatformError::failed("out of memory"));
    f->data[0] = luma;
    f->linesize[0] = static_cast<int>(picture.lumaStride);
    f->data[1] = chroma;
    f->linesize[1] = static_cast<int>(picture.chromaStride);
    return f;
  }

  // A BGRA picture converted into `frame_`, NV12 of the encoder's size.
  std::expected<AVFrame*, PlatformError> fill(const VideoPicture& picture) {
    AVFrame* f = frame_.get();
    if (f->width != settings_.width || f->format != AV_PIX_FMT_NV12) {
      av_frame_unref(f);
      f->format = AV_PIX_FMT_NV12;
      f->width = settings_.width;
      f->height = settings_.height;
      if (av_frame_get_buffer(f, 0) < 0) return std::unexpected(PlatformError::failed("out of memory"));
    }
    if (av_frame_make_writable(f) < 0) return std::unexpected(PlatformError::failed("out of memory"));
    scaler_.reset(sws_getCachedContext(scaler_.release(), picture.width, picture.height, AV_PIX_FMT_BGRA,
                                       settings_.width, settings_.height, AV_PIX_FMT_NV12, SWS_POINT, nullptr,
                                       nullptr, nullptr));
    if (!scaler_) return std::unexpected(PlatformError::failed("no BGRA conversion"));
    const int* coefficients = sws_getCoefficients(swsSpaceOf(matrix_));
    sws_setColorspaceDetails(scaler_.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    const std::uint8_t* source[] = {picture.luma.data()};
    const int strides[] = {static_cast<int>(picture.lumaStride)};
    sws_scale(scaler_.get(), source, strides, 0, picture.height, f->data, f->linesize);
    return f;
  }

  std::expected<std::optional<EncodedVideoFrame>, PlatformError> receive() {
    const int status = avcodec_receive_packet(context_.get(), packet_.get());
    if (status == AVERROR(EAGAIN)) return std::optional<EncodedVideoFrame>{};
    if (status < 0) return std::unexpected(PlatformError::failed("encoding failed: " + errorText(status)));
    const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    auto frame = AnnexB::toFrame({packet_->data, static_cast<std::size_t>(packet_->size)}, settings_.codec, key);
    av_packet_unref(packet_.get());
    if (!frame) return std::unexpected(PlatformError::failed("encoder output without its parameter sets"));
    return std::optional<EncodedVideoFrame>(std::move(*frame));
  }

  VideoEncoderSettings settings_;
  Buffer device_;
  Context context_;
  Frame frame_;
  Frame wrapped_;
  Packet packet_;
  av::Scaler scaler_;
  std::optional<VideoColorMatrix> matrix_;
  std::optional<VideoColorMatrix> wantedMatrix_;
  std::int64_t pts_ = 0;
};

}  // namespace

Created<VideoEncoder> VideoEncoderFfmpeg::make(const VideoEncoderSettings& settings) {
  if (!settings.isValid()) return std::unexpected(PlatformError::failed("invalid encoder settings"));
  if (settings.codec == VideoCodecKind::h264) return VideoEncoderX264::make(settings);
  av_log_set_level(AV_LOG_QUIET);
  Buffer device;
  AVBufferRef* made = nullptr;
  if (int status = av_hwdevice_ctx_create(&made, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0); status < 0) {
    return std::unexpected(PlatformError::unavailable("no VAAPI device: " + errorText(status)));
  }
  device.reset(made);
  auto context = openContext(settings, std::nullopt, device.get());
  if (!context) return std::unexpected(context.error());
  return std::make_unique<VideoEncoderFfmpegImpl>(settings, std::move(device), std::move(*context));
}

}  // namespace quandrel::platform
