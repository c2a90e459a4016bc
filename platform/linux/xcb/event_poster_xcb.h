#pragma once

#include <bitset>
#include <memory>
#include <mutex>

#include "platform/event_poster.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// EventPoster over XTEST: every event is posted through the server's XTEST
// devices, which is what tells it apart from a person's input (its XInput
// source device is the XTEST keyboard or pointer).
//
// - Keys: virtual key codes become X key codes by position (platform/key_table.h);
//   codes without a key here are refused. The server's own autorepeat is
//   switched off on the XTEST keyboard, so a key held during a network
//   pause never repeats by itself.
// - Flags changed: the modifier key is pressed or released to match the
//   event's flags, left and right apart, against the keys this poster holds.
//   Caps lock is a lock: it is tapped when the server's lock differs from
//   the event's alpha-shift flag. Function has no X key and is refused.
// - Buttons: the pointer moves to the event's location, then the X button of
//   the mouse button (1/3/2/8/9 for 0 to 4) is pressed or released; other
//   buttons are refused.
// - Motion: absolute to the event's location; when the location is not
//   finite, relative by the whole points of fields mouseDeltaX/Y (for
//   pointers that an application holds in place).
// - Scroll: XTEST has only wheel buttons, so line deltas become that many
//   clicks of buttons 4/5 (vertical) and 6/7 (horizontal), at most
//   kMostClicks per axis and event; pixel deltas of continuous scrolling are
//   summed and every kPointsPerClick points make one click.
// Event flags are not applied: modifiers are keys, and follow the
// flags-changed events. Keyboard type and click state have no X meaning.
//
// Threads: `post` from any thread (a lock keeps calls apart). It sends the
// requests unchecked and flushes them before returning, so "taken" means
// sent to the server; a refusal by the server reaches the log through the
// connection's error trap. No callbacks.
//
// Lifetime: holds its connection (shared with the other input services).
// Destroying it releases the keys and buttons it holds down, as the server
// would otherwise keep them down after this client went.
class EventPosterXcb final : public EventPoster {
public:
  static constexpr int kMostClicks = 100;
  static constexpr double kPointsPerClick = 10.0;

  // Unavailable when the display has no XTEST.
  static Created<EventPosterXcb> make(std::shared_ptr<XcbConnection> connection);

  ~EventPosterXcb() override;

  bool post(const NativeEvent& event, EventTap tap) override;

private:
  explicit EventPosterXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}

  void prepare(XcbLink& link);
  bool key(XcbLink& link, const NativeEvent& event, bool down);
  bool flagsChanged(XcbLink& link, const NativeEvent& event);
  bool button(XcbLink& link, const NativeEvent& event, bool down);
  bool motion(XcbLink& link, const NativeEvent& event);
  bool scroll(XcbLink& link, const NativeEvent& event);
  void pressKey(XcbLink& link, std::uint8_t keycode, bool down);
  void pressButton(XcbLink& link, std::uint8_t button, bool down);
  void moveTo(XcbLink& link, NativePoint point);
  void releaseAll(XcbLink& link);

  const std::shared_ptr<XcbConnection> connection_;
  std::mutex mutex_;
  // The link the state below belongs to; a new link (the display came
  // back) starts with nothing held.
  std::weak_ptr<XcbLink> prepared_;
  std::bitset<256> keysDown_;
  std::bitset<16> buttonsDown_;
  double pointsY_ = 0;
  double pointsX_ = 0;
};

}  // namespace quandrel::platform
