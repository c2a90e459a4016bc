#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/video_encoder.h"

namespace quandrel::platform {

// Moving NAL units between the Annex B byte stream of libavcodec (start
// codes) and the form the platform interfaces use (bare parameter sets, an
// access unit of 4-byte big-endian length-prefixed NAL units). Pure
// functions; thread-safe.
struct AnnexB {
  // Splits an Annex B stream into its NAL units (without start codes).
  static std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> stream);

  // An encoder's output as one frame: the parameter sets of `codec` (H.264
  // SPS, PPS; HEVC VPS, SPS, PPS) lifted out in that order, every other NAL
  // unit kept, length-prefixed, in the access unit. Nothing when a
  // parameter set is missing from a key frame or the access unit is empty.
  static std::optional<EncodedVideoFrame> toFrame(std::span<const std::uint8_t> stream, VideoCodecKind codec,
                                                  bool keyFrame);

  // The Annex B stream of parameter sets and a length-prefixed access unit,
  // followed by `padding` zero bytes. Nothing when a length runs past the
  // end, a NAL unit is empty, or there is no NAL unit at all.
  static std::optional<std::vector<std::uint8_t>> fromFrame(std::span<const std::vector<std::uint8_t>> parameterSets,
                                                            std::span<const std::uint8_t> accessUnit,
                                                            std::size_t padding);
};

}  // namespace quandrel::platform
