#pragma once

namespace quandrel::platform {

// The desktop's keyboard focus.
//
// Threads: may be called from any thread and returns at once (one round trip
// to the display server at most). No callbacks.
class KeyboardFocus {
public:
  virtual ~KeyboardFocus() = default;

  // Takes the keyboard focus away from whichever window has it, so that
  // typing reaches no application until the person picks a window again.
  // True when the system took the change.
  virtual bool clear() = 0;
};

}  // namespace quandrel::platform
