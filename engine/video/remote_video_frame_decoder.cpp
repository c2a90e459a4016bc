#include "engine/video/remote_video_frame_decoder.h"

#include <exception>

#include "engine/video/jpeg_frame_reader.h"

namespace quandrel {

std::expected<platform::VideoPicture, FrameDecodeFailure> RemoteVideoFrameDecoder::decode(
    const RemoteViewFrame& frame, std::span<const std::uint8_t> bytes) {
  const bool compressed = frame.resolvedCodec() != RemoteViewCodec::jpeg;
  try {
    if (compressed) return pixels_.decode(bytes, frame);
    if (jpeg_ == nullptr) return std::unexpected(FrameDecodeFailure{false});
    return JpegFrameReader::read(*jpeg_, bytes, frame);
  } catch (const std::exception&) {
    // The errors themselves are not passed on: the viewing side asks for a
    // key frame, or for another codec after repeated codec failures.
    return std::unexpected(FrameDecodeFailure{compressed});
  }
}

}  // namespace quandrel
