#pragma once

#include <memory>

#include "engine/video/pixel_video_decoder.h"
#include "engine/video/remote_frame_decoder.h"
#include "platform/jpeg_codec.h"

namespace quandrel {

// The renderer's decoder of received frames: H.264 and HEVC through a
// PixelVideoDecoder on the platform's video decoders, JPEG (and frames
// without a codec) through the platform's JPEG codec, whose picture must be
// exactly the header's size. Any error of the video decoder is a codec
// failure; a JPEG that cannot be read, or no JPEG codec at all, is not.
class RemoteVideoFrameDecoder final : public RemoteFrameDecoder {
public:
  // `jpeg` may be null where the platform has no JPEG codec.
  RemoteVideoFrameDecoder(PixelVideoDecoder::DecoderFactory decoders, std::shared_ptr<platform::JpegCodec> jpeg)
      : pixels_(std::move(decoders)), jpeg_(std::move(jpeg)) {}

  std::expected<platform::VideoPicture, FrameDecodeFailure> decode(const RemoteViewFrame& frame,
                                                                   std::span<const std::uint8_t> bytes) override;
  void reset() override { pixels_.reset(); }

private:
  PixelVideoDecoder pixels_;
  std::shared_ptr<platform::JpegCodec> jpeg_;
};

}  // namespace quandrel
