#pragma once

#include <cstdint>
#include <optional>

namespace quandrel::platform {

// An invisible window of this program that can hold the desktop's keyboard
// focus, so that typing meant for another machine reaches no local
// application while this machine controls it. Focus holders are named by
// an opaque `Owner` (on X11 the window with the input focus).
//
// Threads: one caller at a time, any thread; each call returns at once
// after at most a few round trips to the display server. No callbacks. The
// anchor is made with the service and destroyed with it.
class FocusAnchor {
public:
  using Owner = std::uint64_t;

  virtual ~FocusAnchor() = default;

  // Who holds the keyboard focus now; nothing when no window does (the
  // focus follows the pointer or is nowhere) or the system cannot tell.
  virtual std::optional<Owner> focused() = 0;
  // Whether `owner` is this anchor.
  virtual bool isOwn(Owner owner) = 0;
  // Shows the anchor (off screen, one point, taking no clicks) and gives it
  // the keyboard focus. False when the system refused.
  virtual bool acquire() = 0;
  // Hides the anchor; the focus it held goes where the system puts it.
  virtual void release() = 0;
  // Gives the keyboard focus to `owner` when it still exists and can take
  // it. False when it could not.
  virtual bool restore(Owner owner) = 0;
};

}  // namespace quandrel::platform
