#pragma once

namespace quandrel::platform {

// The compressed formats of the video encoder and decoder.
enum class VideoCodecKind {
  h264,
  hevc,
};

}  // namespace quandrel::platform
