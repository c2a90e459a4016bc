#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/handoff_edge.h"
#include "core/point.h"
#include "core/pointer_handoff_state.h"
#include "engine/pointer/cursor_ownership.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "platform/cursor_presentation.h"
#include "platform/input_tap.h"
#include "platform/permission_probe.h"
#include "runtime/main_queue.h"

namespace quandrel {

// Watches this machine's input on a tap loop of its own while a timed
// hand-off is armed. While the pointer is here every event reaches its
// application and only outward mouse moves at `edge` of the source display
// count: such a move takes the cursor away (CursorOwnership) and puts the
// pointer on the peer's display at the matching point of the facing edge.
// From then on the tap swallows every input event and hands it on as an
// InputPacket at the pointer's position on the peer (the peer's global
// points). Moving back out through the facing edge gives the cursor back on
// the source edge and ends the capture, as do the emergency chord (Escape
// with Control, Option and Command held), the duration running out, Secure
// Input, lost trust, a lost tap and `stop()`.
//
// One instance runs at most once: `start` is refused after a start or a stop.
//
// Threads: `start` on the main queue; `stop` from any thread. The tap loop's
// thread runs the event handling, the watchdog and the tear-down; state,
// the hand-off state and the cursor owner are touched only there.
// `onPacket` is called synchronously on the loop thread (the receiver must
// only post); `onActivated`, `onReturned`, `onStopped` and a started
// answer are posted to the main queue and hold the capture weakly.
//
// Lifetime: made by `make` (shared); the services outlive it. A started
// capture keeps itself until its loop has ended; owners stop it and let go.
class NativePointerHandoffCapture : public std::enable_shared_from_this<NativePointerHandoffCapture> {
public:
  // Modifier flags that refuse a start: shift, control, option, command, function.
  static constexpr std::uint64_t kHeldModifierMask = 0x9E0000;
  // Control, option and command: with Escape, the emergency chord.
  static constexpr std::uint64_t kEmergencyMask = 0x1C0000;
  static constexpr std::uint16_t kEscapeKey = 53;
  static constexpr double kWatchdogInterval = 0.05;
  static constexpr double kTrustCheckInterval = 10;

  struct Services {
    platform::InputTap& tap;
    platform::PermissionProbe& permissions;
    std::shared_ptr<platform::CursorPresentation> cursor;
    MainQueue& mainQueue;
    // Whether Secure Input is on; never when empty (X11 has no counterpart).
    std::function<bool()> secureInput;
  };

  // Nothing unless both rectangles are valid and their sizes make a hand-off
  // state. A duration that is not finite or is negative counts as none.
  static std::shared_ptr<NativePointerHandoffCapture> make(Services services, HandoffEdge edge,
                                                           const DisplayPacket& source, const DisplayPacket& target,
                                                           std::optional<double> duration);
  ~NativePointerHandoffCapture();

  // `completion(running)`: a refusal before any loop exists (untrusted,
  // Secure Input, a modifier, key or mouse button held, already started) is
  // answered synchronously; every later answer arrives on the main queue.
  void start(std::function<void(bool)> completion);
  // Ends the capture (its tear-down then runs on the loop thread). Any thread.
  void stop();

  std::function<void(const InputPacket&)> onPacket;
  std::function<void()> onActivated;
  std::function<void()> onReturned;
  std::function<void()> onStopped;

private:
  NativePointerHandoffCapture(Services services, PointerHandoffState state, const DisplayPacket& source,
                              const DisplayPacket& target, std::optional<double> duration);

  bool mayStart();
  void started(bool running, std::function<void(bool)> completion);
  void stopped();
  void watchdog();
  platform::InputTap::Verdict handle(const platform::NativeEvent& event);
  platform::InputTap::Verdict handleLocal(const platform::NativeEvent& event, Point p, Point d);
  platform::InputTap::Verdict handleRemote(const platform::NativeEvent& event, Point d);
  void send(const platform::NativeEvent& event, std::uint32_t type, Point at);
  void restoreLocalCursorIfNeeded();
  void postMain(std::function<void(NativePointerHandoffCapture&)> work);
  platform::NativePoint sourcePoint(Point p) const;

  Services services_;
  // Guards the four fields below; held only briefly.
  mutable std::mutex lock_;
  bool running_ = false;
  bool cancelled_ = false;
  std::unique_ptr<platform::InputTap::Loop> loop_;
  double deadline_ = 0;

  const std::optional<double> duration_;
  const DisplayPacket sourceBounds_;
  const DisplayPacket targetBounds_;
  // Loop thread only, from here on.
  PointerHandoffState state_;
  bool becameRemote_ = false;
  std::optional<Point> returnPoint_;
  // Whether the loop's end is reported through `onStopped`.
  bool reportStop_ = false;
  // Keeps the capture until its loop has ended, so the tear-down (which
  // gives the cursor back) always runs, however early its owner lets go.
  std::shared_ptr<NativePointerHandoffCapture> keepAlive_;
  double nextTrustCheck_ = 0;
  CursorOwnership cursorOwnership_;
};

}  // namespace quandrel
