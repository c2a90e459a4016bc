#include "platform/linux/ffmpeg/video_decoder_ffmpeg.h"

#include <algorithm>
#include <memory>

#include "platform/linux/ffmpeg/annex_b.h"
#include "platform/linux/ffmpeg/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace quandrel::platform {

namespace {

std::optional<VideoColorMatrix> matrixOf(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return VideoColorMatrix::bt601;
    case AVCOL_SPC_BT709:
      return VideoColorMatrix::bt709;
    case AVCOL_SPC_BT2020_NCL:
      return VideoColorMatrix::bt2020;
    default:
      return std::nullopt;
  }
}

bool isFullRange(const AVFrame& frame) {
  return frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P;
}

PlatformError failure(const char* reason) { return PlatformError::failed(reason); }

// Copies a 4:2:0 frame (planar or NV12) into a tightly packed NV12 picture.
std::optional<VideoPicture> toNv12(const AVFrame& frame, VideoColorMatrix matrix) {
  const bool planar = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
  if (!planar && frame.format != AV_PIX_FMT_NV12) return std::nullopt;
  VideoPicture picture = VideoPicture::nv12(frame.width, frame.height, matrix, isFullRange(frame));
  av_image_copy_plane(picture.luma.data(), static_cast<int>(picture.lumaStride), frame.data[0], frame.linesize[0],
                      frame.width, frame.height);
  const int chromaWidth = (frame.width + 1) / 2;
  const int chromaRows = (frame.height + 1) / 2;
  for (int y = 0; y < chromaRows; ++y) {
    std::uint8_t* out = picture.chroma.data() + static_cast<std::size_t>(y) * picture.chromaStride;
    if (!planar) {
      std::copy_n(frame.data[1] + y * frame.linesize[1], 2 * chromaWidth, out);
      continue;
    }
    const std::uint8_t* cb = frame.data[1] + y * frame.linesize[1];
    const std::uint8_t* cr = frame.data[2] + y * frame.linesize[2];
    for (int x = 0; x < chromaWidth; ++x) {
      out[2 * x] = cb[x];
      out[2 * x + 1] = cr[x];
    }
  }
  return picture;
}

class VideoDecoderFfmpegImpl final : public VideoDecoder {
public:
  VideoDecoderFfmpegImpl(VideoCodecKind codec, AVCodecContext* context)
      : codec_(codec), context_(context), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {}

  std::expected<VideoPicture, PlatformError> decode(std::span<const std::vector<std::uint8_t>> parameterSets,
                                                    std::span<const std::uint8_t> accessUnit,
                                                    Output output) override {
    if (!frame_ || !packet_) return std::unexpected(failure("out of memory"));
    const std::size_t setCount = codec_ == VideoCodecKind::hevc ? 3 : 2;
    if (!parameterSets.empty() && parameterSets.size() != setCount) {
      return std::unexpected(failure("wrong number of parameter sets"));
    }
    if (parameterSets.empty() && !started_) return std::unexpected(failure("no key frame yet"));
    auto stream = AnnexB::fromFrame(parameterSets, accessUnit, AV_INPUT_BUFFER_PADDING_SIZE);
    if (!stream) return std::unexpected(failure("malformed access unit"));
    if (!parameterSets.empty()) started_ = true;
    packet_->data = stream->data();
    packet_->size = static_cast<int>(stream->size() - AV_INPUT_BUFFER_PADDING_SIZE);
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return std::unexpected(failure("the decoder refused the frame"));
    const int received = avcodec_receive_frame(context_.get(), frame_.get());
    if (received < 0) return std::unexpected(failure("the frame gave no picture"));
    auto picture = convert(*frame_, output);
    av_frame_unref(frame_.get());
    if (!picture) return std::unexpected(failure("the decoded picture cannot be handed back"));
    return std::move(*picture);
  }

  void reset() override {
    avcodec_flush_buffers(context_.get());
    started_ = false;
  }

private:
  std::optional<VideoPicture> convert(const AVFrame& frame, Output output) {
    if (frame.width < 1 || frame.height < 1 || frame.width > kMaximumSide || frame.height > kMaximumSide) {
      return std::nullopt;
    }
    const auto matrix = matrixOf(frame.colorspace);
    if (output == Output::nv12WhereMatrixKnown && matrix) {
      if (auto picture = toNv12(frame, *matrix)) return picture;  // else a layout NV12 cannot hold: BGRA
    }
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width, frame.height,
                                       static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                                       AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler_) return std::nullopt;
    const int space = matrix == VideoColorMatrix::bt709    ? SWS_CS_ITU709
                      : matrix == VideoColorMatrix::bt2020 ? SWS_CS_BT2020
                                                           : SWS_CS_ITU601;
    const int* coefficients = sws_getCoefficients(space);
    sws_setColorspaceDetails(scaler_.get(), coefficients, isFullRange(frame) ? 1 : 0, coefficients, 1, 0, 1 << 16,
                             1 << 16);
    VideoPicture picture = VideoPicture::bgra(frame.width, frame.height);
    std::uint8_t* planes[] = {picture.luma.data()};
    const int strides[] = {static_cast<int>(picture.lumaStride)};
    sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return picture;
  }

  VideoCodecKind codec_;
  av::Context context_;
  av::Frame frame_;
  av::Packet packet_;
  av::Scaler scaler_;
  bool started_ = false;
};

}  // namespace

Created<VideoDecoder> VideoDecoderFfmpeg::make(VideoCodecKind codec) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* decoder = avcodec_find_decoder(codec == VideoCodecKind::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (decoder == nullptr) return std::unexpected(PlatformError::unavailable("no decoder for this codec"));
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  if (context == nullptr) return std::unexpected(PlatformError::failed("cannot allocate a decoder"));
  context->max_pixels = static_cast<std::int64_t>(VideoDecoder::kMaximumSide) * VideoDecoder::kMaximumSide;
  context->thread_type = FF_THREAD_SLICE;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(context, decoder, nullptr) < 0) {
    avcodec_free_context(&context);
    return std::unexpected(PlatformError::failed("decoder would not open"));
  }
  return std::make_unique<VideoDecoderFfmpegImpl>(codec, context);
}

}  // namespace quandrel::platform
