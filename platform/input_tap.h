#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/native_event.h"
#include "platform/platform_error.h"
#include "runtime/exclusive_engine_queue.h"
#include "runtime/scheduler.h"

namespace quandrel::platform {

// Watches every input event of this machine's session (pointer motion with
// its deltas, buttons, scrolling, keys, modifier changes) and, when told to,
// takes the input away from every other application. A capture runs one
// Loop at a time: a thread of the tap's own where events arrive, where work
// is posted and where its timers fire, so the capture keeps its whole state
// there without locks.
//
// Events handed to `Handlers::event`:
// - mouse moved (5) or dragged (6, 7, 27 while that button is held), with
//   `location` where the pointer is after the move and the whole points
//   moved in mouseDeltaX/Y (the device's accelerated motion: still reported
//   while the pointer is pinned at a display edge or dissociated);
// - button down/up (1, 2, 3, 4, 25, 26) with mouseButtonNumber (MouseButton);
// - scroll wheel (22) with line deltas in scrollDeltaAxis1/2 (and the same
//   in the fixed and point fields), scrollIsContinuous 0;
// - key down/up (10, 11) and flags changed (12) with keyboardKeycode (a
//   VirtualKey), keyboardAutorepeat and `flags` (ModifierFlag bits held
//   after the event). Every event carries the modifier flags held.
// Events sent by this program's own injection device carry kInjectedTag in
// sourceUserData. Warps (CursorPresentation::warp, placeLocal) produce no
// event. Keys without a virtual key code are not reported.
//
// Threads: `start`, `pointerLocation` and `inputState` may be called from
// any thread. A Loop's members may be called from any thread too; its
// handlers, posted work and timers run on its thread, one at a time.
class InputTap {
public:
  enum class Verdict {
    pass,     // the event continues to the rest of the system
    swallow,  // the event is taken away
  };

  // What becomes of the events while the loop runs. A backend that can
  // decide event by event (a filtering tap) follows each Verdict and treats
  // both modes alike. One that cannot (X11) follows the mode alone:
  // observing, every event reaches its application whatever the verdict;
  // swallowing, the pointer and keyboard are grabbed and no event reaches
  // any other application, a verdict of `pass` included.
  enum class Mode {
    observe,
    swallow,
  };

  struct Handlers {
    // Once, first, on the loop thread: whether the tap is in place. False
    // (and then `stopped` at once) when it could not be set up or `stop`
    // came first.
    std::function<void(bool running)> started;
    // Each input event, on the loop thread (see above). Unset: every event
    // passes.
    std::function<Verdict(const NativeEvent& event)> event;
    // Once, last, on the loop thread, after `stop` or when the tap was lost
    // (`lost` true: the display went away). Nothing of the loop runs
    // afterwards: work posted later and timers still pending are dropped.
    std::function<void(bool lost)> stopped;
  };

  // The state of the whole session's input now (every device, synthesized
  // input included).
  struct InputState {
    std::uint64_t flags = 0;                 // ModifierFlag bits held
    std::vector<std::uint16_t> keysDown;     // virtual key codes, ascending
    std::vector<std::uint8_t> buttonsDown;   // MouseButton numbers, ascending

    bool keyIsDown(std::uint16_t key) const;
    bool buttonIsDown(std::uint8_t button) const;
    friend bool operator==(const InputState&, const InputState&) = default;
  };

  // One running tap and its thread.
  //
  // Lifetime: destroying the Loop stops it and, from another thread, waits
  // until its thread has ended (`stopped` has run by then); destroyed on its
  // own thread (inside a handler, posted work or a timer) it lets the thread
  // end by itself after the current function. It may outlive the InputTap.
  class Loop {
  public:
    virtual ~Loop() = default;

    // Ends the loop: `stopped` runs next on its thread. Any thread;
    // idempotent.
    virtual void stop() = 0;
    // Observing or swallowing from now on (observe at start). False when the
    // mode could not be taken (another application holds the pointer or
    // keyboard, the loop is stopped); the mode is then unchanged.
    virtual bool setMode(Mode mode) = 0;
    virtual Mode mode() const = 0;
    // Runs `fn` on the loop thread, never inline; false (and `fn` dropped)
    // once the loop is stopping.
    virtual bool post(std::function<void()> fn) = 0;
    // Uptime clock and one-shot timers that fire on the loop thread (never
    // after `stopped`).
    virtual Scheduler& scheduler() = 0;
    // True on the loop thread.
    virtual bool isCurrent() const = 0;
    // Whether events must carry where the pointer is (true at start). While
    // false, a backend that asks the display for the position may give
    // motion the last known position instead, where the motion's own
    // translation does not depend on it (injected motion and a device not
    // known to report positions still carry the true one). Events handled
    // after it is set back to true carry the true position again. Set on
    // the loop thread; read by the backend from any thread.
    virtual void setPositionsWanted(bool wanted) { (void)wanted; }
    // Whether motion that another program injected (tagged kInjectedTag)
    // reaches the handler (true at start). While false, a backend may drop
    // such motion as it reads it, without asking where it went: a display
    // whose pointer is driven from elsewhere then spends nothing on it.
    // Other injected events still arrive. Set on the loop thread; read by
    // the backend from any thread.
    virtual void setInjectedMotionWanted(bool wanted) { (void)wanted; }
  };

  virtual ~InputTap() = default;

  // Starts a loop delivering to `handlers`; an error (and no handler ever)
  // when the backend cannot try.
  virtual Created<Loop> start(Handlers handlers) = 0;
  // As `start`, with the loop running on `host` where the backend can: its
  // handlers, posted work and timers then run in the host's section, one at
  // a time with the host's work (the section is the loop thread), and
  // events reach the host's work without a hop between threads: while the
  // host is idle, the thread that read them handles them there and then
  // (ExclusiveEngineQueue::runIfIdle). Destroyed in the section, such a loop
  // ends at once (`stopped` runs within); destroyed elsewhere, it stops
  // without waiting and `stopped` runs in the section later. `host` must
  // outlive the loop and run what it posted. A backend that cannot runs a
  // thread of its own, as `start` does.
  virtual Created<Loop> start(Handlers handlers, ExclusiveEngineQueue& host) {
    (void)host;
    return start(std::move(handlers));
  }
  // Where the pointer is now, in global display points; nothing when it
  // cannot be read.
  virtual std::optional<NativePoint> pointerLocation() = 0;
  // The keys, buttons and modifiers held now; nothing when unreadable.
  virtual std::optional<InputState> inputState() = 0;
};

inline bool InputTap::InputState::keyIsDown(std::uint16_t key) const {
  for (auto down : keysDown) {
    if (down == key) return true;
  }
  return false;
}

inline bool InputTap::InputState::buttonIsDown(std::uint8_t button) const {
  for (auto down : buttonsDown) {
    if (down == button) return true;
  }
  return false;
}

}  // namespace quandrel::platform
