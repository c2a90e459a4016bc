#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>

#include "platform/keyboard_capture.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// KeyboardCapture on X11, on a display connection and pump thread of its
// own so that a grab never waits behind the input services' requests.
//
// - A grab is an XInput 2 grab of the master keyboard on the root window
//   (the XInput form of a keyboard grab: its events name their source
//   device, which tells synthesized input apart). Refused with AlreadyGrabbed
//   or Frozen, another client holds the keyboard: "secure input" (a screen
//   locker, a password prompt). Other refusals, a display without XInput 2.2
//   or without a master keyboard are failures.
// - Key events: X key codes become virtual key codes (platform/key_table.h);
//   modifier keys become flags-changed events carrying the flags after the
//   change, other keys key down/up with the flags of the modifiers held;
//   keys without a virtual code are not reported. Location (0, 0), the
//   server's repeat flag as autorepeat, keyboard type 0 (X has none), and
//   kInjectedTag for events of the XTEST keyboard.
// - The emergency chord control+option+command+Escape (Super+Alt+Ctrl+Escape
//   here) always ends a grab: the Escape key down is reported, then the
//   keyboard is released and `lost` follows. A person can get their
//   keyboard back even when the grab's owner no longer answers.
// - One grab at a time: `grab` answers an error while one is held.
//
// Threads: `secureInputActive` and `keyState` from any thread (a round trip
// each; the first makes and drops a keyboard grab at once when no grab of
// this service is held). Handlers run on the capture's pump thread.
// Lifetime: a Grab holds the connection and may outlive the service;
// destroying it waits for a handler running at that moment, runs none
// afterwards and releases the keyboard.
class KeyboardCaptureXcb final : public KeyboardCapture {
public:
  // Connects to `display` (empty: $DISPLAY); unavailable without XInput 2.2.
  static Created<KeyboardCaptureXcb> make(const std::string& display = {});

  bool secureInputActive() override;
  std::optional<KeyState> keyState() override;
  Created<Grab> grab(Handlers handlers) override;

private:
  class HeldGrab;

  explicit KeyboardCaptureXcb(std::shared_ptr<XcbConnection> connection)
      : connection_(std::move(connection)), holding_(std::make_shared<std::atomic<bool>>(false)) {}

  const std::shared_ptr<XcbConnection> connection_;
  // True from `grab` until that Grab is destroyed.
  const std::shared_ptr<std::atomic<bool>> holding_;
};

// The keys down as QueryKeymap answers: one bit per X key code.
using XKeymap = std::array<std::uint8_t, 32>;

// Turns the key events of a grab into the system's key events, keeping the
// keys down (those down when the grab began, then each press and release).
// One grab's, on its pump thread.
class CapturedKeys {
public:
  explicit CapturedKeys(const XKeymap& keymap);

  // The event of X key `keycode` pressed (or released) with caps lock
  // locked before it or not; none for a key without a virtual code.
  std::optional<NativeEvent> translate(std::uint8_t keycode, bool press, bool repeat, bool capsLockedBefore,
                                       bool synthesized);
  // `event` is the Escape key down of the emergency chord.
  static bool emergencyChord(const NativeEvent& event);

private:
  std::bitset<256> down_;
};

// The keyboard state of `keymap` with caps lock locked or not.
KeyboardCapture::KeyState keyStateOf(const XKeymap& keymap, bool capsLocked);

}  // namespace quandrel::platform
