#pragma once

#include "platform/video_decoder.h"

namespace quandrel::platform {

// The Linux video decoder, on libavcodec's software H.264 and HEVC decoders
// with slice threads only and low delay, so each access unit's picture comes
// back from the call that brought it. Streams over 4096 × 4096 pixels are
// refused by libavcodec before it allocates (`max_pixels`) and every picture
// is checked again against 4096 per side. NV12 output interleaves the
// decoder's chroma planes; BGRA output goes through libswscale in the
// stream's matrix (BT.601 when untagged). libavcodec's own log is silenced:
// peers' bytes must not flood it.
class VideoDecoderFfmpeg {
public:
  static Created<VideoDecoder> make(VideoCodecKind codec);
};

}  // namespace quandrel::platform
