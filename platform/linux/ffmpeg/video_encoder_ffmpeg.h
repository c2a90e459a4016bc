#pragma once

#include "platform/video_encoder.h"

namespace quandrel::platform {

// The Linux video encoder. H.264 through libx264 directly (see
// VideoEncoderX264); HEVC on libavcodec, only through "hevc_vaapi" where a
// VAAPI device offers it, so creation fails (unavailable) on machines without
// hardware HEVC. The average bit rate is also the ceiling of any one-second
// window. NV12 pictures go in as they are; BGRA pictures are converted with
// libswscale in the stream's matrix (BT.601 when untagged, as decoders read
// untagged streams). A change of colour matrix reopens the encoder at the
// next picture, which is then a key frame.
class VideoEncoderFfmpeg {
public:
  static Created<VideoEncoder> make(const VideoEncoderSettings& settings);
};

}  // namespace quandrel::platform
