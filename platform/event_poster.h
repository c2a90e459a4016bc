#pragma once

#include "platform/native_event.h"

namespace quandrel::platform {

// Where a synthesized event enters the system's event stream: key events at
// the session level (as if typed in this login session), mouse and scroll
// events at the device level (as if from a device). A backend without the
// distinction posts both the same way.
enum class EventTap { session, hid };

// Posts input events as if a person made them: the controlled machine's end
// of a shared keyboard and pointer.
//
// Threads: `post` may be called from any thread, one call at a time per
// object (the input receiver posts from its own queue); it returns once the
// system has taken the event (or refused it) and never waits on the main
// queue. No callbacks.
//
// What a backend does with an event (the system's numbering, NativeEvent):
// - key down (10) / key up (11): presses or releases the key of the event's
//   key code (field keyboardKeycode). Key downs arrive with their autorepeat
//   field 0; the backend makes no repeats of its own.
// - flags changed (12): the key code is a modifier key (VirtualKey 54 to 63);
//   it is down when the event's flags carry its device bit (ModifierFlag
//   kDevice...), or, for caps lock and function, its modifier bit; the
//   backend presses or releases it to match (nothing when it already is).
// - mouse down/up (1, 2, 3, 4, 25, 26): presses or releases the button of
//   field mouseButtonNumber at the event's location.
// - moved and dragged (5, 6, 7, 27): moves the pointer to the event's
//   location (fields mouseDeltaX/Y carry the whole points moved, for
//   backends that post relative motion).
// - scroll wheel (22): scrolls by fields scrollDeltaAxis1/2 in lines, or,
//   when scrollIsContinuous is non-zero, by scrollPointDeltaAxis1/2 in
//   pixels, converted to what the system can express.
// Every posted event is recognisable as this program's own by the captures
// of this machine (they report it with NativeEvent::kInjectedTag), which is
// how no capture sends a peer's input back. Key codes without a key on this
// system, buttons without a counterpart and other event types are refused.
class EventPoster {
public:
  virtual ~EventPoster() = default;

  // Posts `event` at `tap`. True when the system took it; false when it
  // refused it or cannot post now (no display connection, no permission).
  virtual bool post(const NativeEvent& event, EventTap tap) = 0;
};

}  // namespace quandrel::platform
