#pragma once

#include "platform/native_event.h"

namespace quandrel::platform {

// Hides and shows this machine's cursor, ties it to the mouse or lets the
// mouse move without it, and places it: what cursor ownership needs while
// the mouse drives another machine's screen.
//
// Threads: every operation may be called from any thread and returns at
// once (one round trip to the display server at most). Each object belongs
// to one user, which calls it from one place at a time. No callbacks.
//
// Balance: hides count per object. Every successful `hide` must be matched
// by one `show`; destroying the object shows the cursor for every hide still
// outstanding and ties the mouse to the cursor again.
class CursorPresentation {
public:
  virtual ~CursorPresentation() = default;

  // Hides the cursor whatever window is in front; true when it is hidden.
  virtual bool hide() = 0;
  // Gives back one hide; nothing when none is outstanding.
  virtual void show() = 0;
  // `attached` true: the mouse moves the cursor (the normal state). False:
  // the cursor stays where it is while the mouse's motion still reaches
  // input taps as deltas. True on success.
  virtual bool associate(bool attached) = 0;
  // Moves the cursor to `point` (global display points) without any input
  // event reaching input taps. False for a point that is not finite or a
  // move the system refused.
  virtual bool warp(NativePoint point) = 0;
  // Moves the cursor to `point` so that applications see an ordinary mouse
  // move there, while input taps never take it for the user's motion.
  // False for a point that is not finite or when the move was not made.
  virtual bool placeLocal(NativePoint point) = 0;
};

}  // namespace quandrel::platform
