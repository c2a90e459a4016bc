#pragma once

#include <optional>

#include "platform/native_event.h"

namespace quandrel::platform {

// Reads and places the pointer of this machine.
//
// Threads: both operations may be called from any thread and return at once
// (one round trip to the display server at most). No callbacks. Coordinates
// are global display points, the space of NativeEvent::location.
class CursorControl {
public:
  virtual ~CursorControl() = default;

  // Where the pointer is now; nothing when it cannot be read.
  virtual std::optional<NativePoint> location() = 0;
  // Moves the pointer to `point` without posting an input event (the
  // system clamps it to the displays). True when the system took the move.
  virtual bool warp(NativePoint point) = 0;
};

}  // namespace quandrel::platform
