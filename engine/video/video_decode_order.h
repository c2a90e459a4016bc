#pragma once

#include <cstdint>

#include "core/remote_view_frame.h"

namespace quandrel {

// The gate in front of a video decoder: a delta frame passes only right after
// the frame before it; after a gap only a key frame (or a JPEG frame, or one
// without a key-frame flag) passes. Starts needing a key frame. A plain
// value; its owner serialises calls.
//
// A partial frame (a JPEG frame marked as no key frame: a picture of one
// part of the screen, drawn over the picture before) passes whenever it is
// newer than the last frame admitted, but repairs nothing: a gap before it
// may have lost a delta frame, so the gate then waits for a key frame.
struct VideoDecodeOrder {
  std::uint64_t last = 0;  // sequence of the last admitted frame
  bool needsKey = true;

  // True when `frame` may be decoded; a refused delta frame makes the gate
  // wait for a key frame, a stale frame changes nothing.
  bool admit(const RemoteViewFrame& frame);

  // Whether `frame` is a partial frame.
  static bool isPartial(const RemoteViewFrame& frame);

  friend bool operator==(const VideoDecodeOrder&, const VideoDecodeOrder&) = default;
};

}  // namespace quandrel
