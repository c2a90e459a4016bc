#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/native_event.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// Takes this machine's keyboard away from every other application for a
// while and hands each key event to its owner: the controlling end of a
// keyboard-only hand-off.
//
// Threads: `secureInputActive` and `keyState` may be called from any thread
// and return at once. `grab` may be called from any thread; the grab is made
// and held on the backend's own thread, and every handler of a grab runs on
// the Executor the service was made for (Platform::createKeyboardCapture),
// never inline within `grab`.
//
// Lifetime: destroying the Grab releases the keyboard; destroyed on the
// handler executor, no handler of it runs afterwards, not even one already
// posted. A grab may outlive the service.
//
// (Backends deliver on their own thread with the guarantee "not running once
// the grab is gone"; Platform wraps them in QueuedKeyboardCapture.)
class KeyboardCapture {
public:
  // The keyboard as the whole session sees it (every keyboard, synthesized
  // input included).
  struct KeyState {
    // The modifier flags down now (ModifierFlag bits).
    std::uint64_t flags = 0;
    // Virtual key codes of the keys down now, ascending.
    std::vector<std::uint16_t> keysDown;
    // A key without a virtual key code is down.
    bool otherKeyDown = false;

    friend bool operator==(const KeyState&, const KeyState&) = default;
  };

  enum class GrabOutcome {
    grabbed,      // the keyboard is held: key events now come to `key`
    secureInput,  // refused: another application holds the keyboard (a password prompt, a screen lock)
    failed,       // refused for another reason (no display, no permission)
  };

  struct Handlers {
    // Once, first: whether the keyboard is held.
    std::function<void(GrabOutcome outcome)> started;
    // Each key event while held: key down (10), key up (11) and flags
    // changed (12), with key code, flags, autorepeat and keyboard type set,
    // location (0, 0), and kInjectedTag in sourceUserData for a synthesized
    // one. No other application sees a key event while the grab is held.
    std::function<void(const NativeEvent& event)> key;
    // At most once, after `started` reported grabbed: the grab ended without
    // being released (another application took the keyboard, the display
    // went away). Nothing more comes afterwards.
    std::function<void()> lost;
  };

  // One grab; destroying it releases the keyboard.
  class Grab {
  public:
    virtual ~Grab() = default;
  };

  virtual ~KeyboardCapture() = default;

  // True while another application holds the keyboard so that a grab would
  // be refused.
  virtual bool secureInputActive() = 0;
  // The keyboard state now; absent when it cannot be read.
  virtual std::optional<KeyState> keyState() = 0;
  // Starts grabbing the keyboard with `handlers`; an error (and no handler
  // ever) when the backend cannot try.
  virtual Created<Grab> grab(Handlers handlers) = 0;
};

}  // namespace quandrel::platform
