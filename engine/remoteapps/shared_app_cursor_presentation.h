#pragma once

#include <functional>

#include "runtime/uuid.h"

namespace quandrel {

// What hides this machine's pointer while a viewer on a peer works in a
// shared window, and shows it again: the owner adapts the desktop departure
// presentation of the pointer engine to it.
//
// Threads: main thread only; the local-activity handler is called there.
class SharedAppCursorPresentation {
public:
  virtual ~SharedAppCursorPresentation() = default;

  // Hides the pointer for `session`, keyboard focus staying where it is,
  // after undoing any earlier hide; from then on the person's own pointer or
  // keyboard (or sleep, or a session switch) shows it again and reports it
  // through the local-activity handler. A pointer that cannot be hidden (no
  // way to watch local activity, or hiding failed) stays shown.
  virtual void leave(const Uuid& session) = 0;
  // Shows the pointer again when it is hidden; nothing otherwise. Never
  // calls the local-activity handler.
  virtual void restore() = 0;
  // Called after local activity has shown the pointer again; replaces the
  // earlier handler.
  virtual void setOnLocalActivity(std::function<void()> handler) = 0;
};

}  // namespace quandrel
