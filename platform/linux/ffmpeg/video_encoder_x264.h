#pragma once

#include "platform/video_encoder.h"

namespace quandrel::platform {

// The Linux H.264 encoder, on libx264 directly: preset "ultrafast", tune
// "zerolatency" (no B-frames, no lookahead, so each picture's output is back
// before `encode` returns), one thread and so one slice a picture, the
// average bit rate also the ceiling of any one-second window (VBV of one
// second). A picture that tells what changed since the one before
// (`VideoPicture::changedSincePrevious`) has the macroblocks outside those
// rectangles marked unchanged, which x264 then codes as skipped without
// analysing them (as long as the reference there is of at least the
// picture's quality). NV12 pictures go in as they are; BGRA pictures are
// converted with libswscale in the stream's matrix (BT.601 when untagged, as
// decoders read untagged streams). A change of colour matrix reopens the
// encoder at the next picture, which is then a key frame.
class VideoEncoderX264 {
public:
  static Created<VideoEncoder> make(const VideoEncoderSettings& settings);
};

}  // namespace quandrel::platform
