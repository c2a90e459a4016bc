#pragma once

#include <cstdint>
#include <functional>

#include "platform/platform_error.h"

namespace quandrel::platform {

// System-wide hot keys: chords that reach this program whichever window has
// the keyboard, while no other application sees them.
//
// Threads: `registerHotKey` may be called from any thread; it waits for the
// display server's answer (one round trip) and returns whether the chord is
// held for this program now. Handlers run on the Executor the service was
// made for (Platform::createHotKeys), never inline within `registerHotKey`.
//
// Lifetime: destroying a Registration gives the chord back; destroyed on the
// handler executor, no handler of it runs afterwards, not even one already
// posted. A registration may outlive the service.
class HotKeys {
public:
  enum class Transition { pressed, released };

  // Each press of the chord, then `pressed` again for every automatic repeat
  // while it is held, and `released` once when its key is let go.
  using Handler = std::function<void(Transition transition)>;

  class Registration {
  public:
    virtual ~Registration() = default;
  };

  virtual ~HotKeys() = default;

  // Claims the chord `key` (virtual key code) with exactly the modifiers
  // `flags` (ModifierFlag bits: shift, control, option, command; others are
  // ignored), whatever the state of caps lock and num lock. Errors:
  // `failed` when another application holds the chord already, `unavailable`
  // when this keyboard has no key for `key` or there is no display.
  virtual Created<Registration> registerHotKey(std::uint16_t key, std::uint64_t flags, Handler handler) = 0;
};

}  // namespace quandrel::platform
