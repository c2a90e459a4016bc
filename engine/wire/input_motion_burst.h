#pragma once

#include "engine/wire/wire_message.h"

namespace quandrel {

// The rule that says which consecutive "controlInput" messages of one peer
// may be applied together as one motion batch. Pure; callable from any thread.
struct InputMotionBurst {
  // True only for a "controlInput" carrying epoch, lease, sequence and a
  // valid mouse-moved packet, with no entry, no keyboard layout and
  // inputTiming not true. Drags and button changes never qualify.
  static bool eligible(const WireMessage& message);
  // True when both are eligible, share epoch, lease and input flags, and b's
  // sequence directly follows a's (a's not the largest 64-bit value).
  static bool compatible(const WireMessage& a, const WireMessage& b);
};

}  // namespace quandrel
