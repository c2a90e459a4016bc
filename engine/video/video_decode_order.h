#pragma once

#include <cstdint>

#include "core/remote_view_frame.h"

namespace quandrel {

// The gate in front of a video decoder: a delta frame passes only right after
// the frame before it; after a gap only a key frame (or a JPEG frame, or one
// without a key-frame flag) passes. Starts needing a key frame. A plain
// value; its owner serialises calls.
struct VideoDecodeOrder {
  std::uint64_t last = 0;  // sequence of the last admitted frame
  bool needsKey = true;

  // True when `frame` may be decoded; a refused delta frame makes the gate
  // wait for a key frame, a stale frame changes nothing.
  bool admit(const RemoteViewFrame& frame);

  friend bool operator==(const VideoDecodeOrder&, const VideoDecodeOrder&) = default;
};

}  // namespace quandrel
