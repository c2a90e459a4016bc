#include "engine/video/codec_frame_decoder.h"

#include "core/remote_view_error.h"
#include "engine/video/jpeg_frame_reader.h"
#include "runtime/error.h"

namespace quandrel {

CodecFrameDecoder::CodecFrameDecoder(PixelVideoDecoder::DecoderFactory factory,
                                     std::shared_ptr<platform::JpegCodec> jpeg)
    : pixels_(std::move(factory)), jpeg_(std::move(jpeg)) {}

std::expected<platform::VideoPicture, FrameDecodeFailure> CodecFrameDecoder::decode(
    const RemoteViewFrame& frame, std::span<const std::uint8_t> bytes) {
  try {
    if (frame.resolvedCodec() == RemoteViewCodec::jpeg) {
      if (!jpeg_) return std::unexpected(FrameDecodeFailure{false});
      return JpegFrameReader::read(*jpeg_, bytes, frame);
    }
    return pixels_.decode(bytes, frame);
  } catch (const H264PacketError&) {
    return std::unexpected(FrameDecodeFailure{true});
  } catch (const Error<RemoteViewError>&) {
    return std::unexpected(FrameDecodeFailure{false});
  }
}

std::expected<void, FrameDecodeFailure> CodecFrameDecoder::decodeInto(const RemoteViewFrame& frame,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      std::uint8_t* rows, std::size_t stride) {
  if (frame.resolvedCodec() != RemoteViewCodec::jpeg) return RemoteFrameDecoder::decodeInto(frame, bytes, rows, stride);
  if (!jpeg_) return std::unexpected(FrameDecodeFailure{false});
  try {
    JpegFrameReader::readInto(*jpeg_, bytes, frame, rows, stride);
    return {};
  } catch (const Error<RemoteViewError>&) {
    return std::unexpected(FrameDecodeFailure{false});
  }
}

}  // namespace quandrel
