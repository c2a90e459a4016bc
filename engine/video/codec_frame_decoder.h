#pragma once

#include <memory>

#include "engine/video/pixel_video_decoder.h"
#include "engine/video/remote_frame_decoder.h"
#include "platform/jpeg_codec.h"

namespace quandrel {

// The renderer's frame decoder on the real codecs: H.264 and HEVC frames go
// through PixelVideoDecoder, JPEG frames (and frames without a codec)
// through JpegFrameReader. A failure of the video decoder or its packets is
// a codec failure; a JPEG that cannot be read, or a picture whose size
// differs from its header, is not. Not thread-safe: one decode queue.
class CodecFrameDecoder final : public RemoteFrameDecoder {
public:
  CodecFrameDecoder(PixelVideoDecoder::DecoderFactory factory, std::shared_ptr<platform::JpegCodec> jpeg);

  std::expected<platform::VideoPicture, FrameDecodeFailure> decode(const RemoteViewFrame& frame,
                                                                   std::span<const std::uint8_t> bytes) override;
  // A JPEG frame's picture goes straight from the codec into the rows.
  std::expected<void, FrameDecodeFailure> decodeInto(const RemoteViewFrame& frame, std::span<const std::uint8_t> bytes,
                                                     std::uint8_t* rows, std::size_t stride) override;
  void reset() override { pixels_.reset(); }

private:
  PixelVideoDecoder pixels_;
  std::shared_ptr<platform::JpegCodec> jpeg_;
};

}  // namespace quandrel
