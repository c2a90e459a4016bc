#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "core/remote_view_frame.h"
#include "platform/video_picture.h"

namespace quandrel {

// Why a frame could not be decoded. `codecFailure` is true when the video
// decoder itself failed on an H.264 or HEVC frame (the viewing side counts
// these towards a codec fall-back), false for every other cause.
struct FrameDecodeFailure {
  bool codecFailure = false;
  friend bool operator==(const FrameDecodeFailure&, const FrameDecodeFailure&) = default;
};

// Turns one received frame into a picture the renderer can draw: NV12 tagged
// with its colour matrix where the stream names a known one, BGRA otherwise.
// JPEG frames give a BGRA picture of the header's size.
//
// Not thread-safe: one renderer calls it on its decode queue only.
class RemoteFrameDecoder {
public:
  virtual ~RemoteFrameDecoder() = default;

  // Decodes `bytes` (a "QDH1" or "QDE1" packet, or JPEG bytes) of `frame`,
  // whose header has been validated.
  virtual std::expected<platform::VideoPicture, FrameDecodeFailure> decode(const RemoteViewFrame& frame,
                                                                           std::span<const std::uint8_t> bytes) = 0;
  // Decodes a JPEG frame of exactly the header's size straight into BGRA
  // `rows`, `stride` bytes apart (at least 4 x width), that the caller keeps:
  // a partial frame into its place in a whole picture. On failure the rows
  // hold anything. This one decodes a picture and copies it.
  virtual std::expected<void, FrameDecodeFailure> decodeInto(const RemoteViewFrame& frame,
                                                             std::span<const std::uint8_t> bytes, std::uint8_t* rows,
                                                             std::size_t stride);
  // A new view session reaches the decoder: the stream's remembered format
  // is forgotten, so its first compressed frame must be a key frame.
  virtual void reset() = 0;
};

}  // namespace quandrel
