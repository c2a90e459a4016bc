#include "engine/video/pixel_video_decoder.h"

#include "core/remote_view_error.h"
#include "runtime/error.h"

namespace quandrel {

platform::VideoPicture PixelVideoDecoder::decode(ByteSpan bytes, const RemoteViewFrame& frame) {
  const VideoSample sample = packets_.decode(bytes, frame.sequence, frame.resolvedCodec());
  const bool fresh = !session_ || format_ != sample.format;
  if (fresh) {
    session_.reset();
    format_ = sample.format;
    auto made = factory_(sample.format.codec);
    if (!made) throw H264PacketError(H264PacketError::Kind::formatDescription);
    session_ = std::move(*made);
  }
  // A new decoder starts from the format's parameter sets; an open one takes
  // them again with every key frame, as the stream carries them.
  const bool withSets = fresh || sample.keyFrame;
  auto picture = session_->decode(withSets ? std::span<const Bytes>(sample.format.parameterSets)
                                           : std::span<const Bytes>(),
                                  sample.accessUnit, platform::VideoDecoder::Output::nv12WhereMatrixKnown);
  if (!picture) throw H264PacketError(H264PacketError::Kind::sampleBuffer);
  if (picture->width != frame.width || picture->height != frame.height) fail(RemoteViewError::invalidFrame);
  return std::move(*picture);
}

}  // namespace quandrel
