#pragma once

#include <cstddef>
#include <cstdint>

#include "core/remote_view_frame.h"
#include "platform/jpeg_codec.h"
#include "platform/video_picture.h"
#include "runtime/bytes.h"

namespace quandrel {

// Decodes a received JPEG frame, bounded before anything is allocated for
// its pixels: the JPEG header is read first and must state exactly the
// frame header's size (itself at most 4096 per side); only then is the
// picture decoded, to BGRA. Stateless; thread-safe where the codec is.
struct JpegFrameReader {
  // The frame's picture. Throws Error<RemoteViewError>{invalidFrame} when
  // the header is invalid, the bytes are no JPEG, their size differs from
  // the header's, or decoding fails. Frame bytes are never logged.
  static platform::VideoPicture read(platform::JpegCodec& codec, ByteSpan jpeg, const RemoteViewFrame& frame);
  // The same, decoded into BGRA `rows` `stride` bytes apart (at least 4 x
  // the frame's width) that the caller keeps; after a failure they hold
  // anything.
  static void readInto(platform::JpegCodec& codec, ByteSpan jpeg, const RemoteViewFrame& frame, std::uint8_t* rows,
                       std::size_t stride);
};

}  // namespace quandrel
