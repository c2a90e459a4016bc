#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "platform/platform_error.h"
#include "platform/video_encoder.h"
#include "platform/video_picture.h"

namespace quandrel::platform {

// A video decoder of one codec that turns one access unit at a time into a
// picture, without delay. Decoders handle bytes from peers: they refuse
// streams whose pictures would exceed 4096 × 4096 pixels before allocating
// for them, and never log frame bytes.
//
// Threads: one caller at a time, from any thread; every call blocks until
// done. No callbacks. A decoder may outlive the Platform that made it.
class VideoDecoder {
public:
  // What `decode` hands back.
  enum class Output {
    // NV12 when the stream names one of the three matrices of
    // VideoColorMatrix (tagged on the picture), BGRA otherwise.
    nv12WhereMatrixKnown,
    bgra,
  };

  static constexpr int kMaximumSide = 4096;

  virtual ~VideoDecoder() = default;

  // Decodes one frame. `parameterSets` are those of a key frame, bare, in
  // the encoder's order (H.264: SPS, PPS; HEVC: VPS, SPS, PPS), or empty for
  // other frames; `accessUnit` holds NAL units each preceded by a 4-byte
  // big-endian length. Result: the decoded picture, or an error when the
  // bytes cannot be decoded (malformed, no key frame since creation or
  // `reset`, too large): the caller then waits for a key frame.
  virtual std::expected<VideoPicture, PlatformError> decode(std::span<const std::vector<std::uint8_t>> parameterSets,
                                                            std::span<const std::uint8_t> accessUnit,
                                                            Output output) = 0;

  // Forgets the stream: the next frame must be a key frame.
  virtual void reset() = 0;
};

}  // namespace quandrel::platform
