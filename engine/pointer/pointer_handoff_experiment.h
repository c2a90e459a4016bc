#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/handoff_edge.h"
#include "engine/input/timed_control_session.h"
#include "engine/pointer/native_pointer_handoff_capture.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "engine/wire/wire_message.h"
#include "runtime/engine.h"
#include "runtime/uuid.h"

namespace quandrel {

// One timed pointer hand-off to one peer across one edge of one display:
// arms a NativePointerHandoffCapture, sends every captured event as a
// numbered "controlInput" under the granted lease, keeps the route alive
// with a "controlHeartbeat" every 200 ms on the same numbering, and ends
// with one "controlEnd" when the peer has not acknowledged for 0.6 s, the
// duration has passed, the capture ended (the pointer came back, among
// others), the peer went away or the owner stopped it. Pointer motion is
// coalesced to the newest position, sent at most 8 ms after the first
// unsent move and always before a heartbeat or a discrete event.
//
// Threads: operations return at once and work on the session queue
// (kQueueLabel). `start`'s completion, `onActivated`, `onReturned` and
// `onStopped` run on the main queue; the capture is started there.
//
// Lifetime: an engine (runtime/engine.h); releasing it stops the capture
// without "controlEnd" and without `onStopped`.
class PointerHandoffExperiment : public Engine<PointerHandoffExperiment> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.pointer-handoff";
  static constexpr double kHeartbeatInterval = TimedControlSession::kHeartbeatInterval;
  static constexpr double kAcknowledgementTimeout = TimedControlSession::kAcknowledgementTimeout;
  static constexpr double kMotionDelay = 0.008;

  struct Services {
    EngineQueueFactory makeQueue;
    MainQueue& mainQueue;
    // What each start's capture runs on; references outlive the engine.
    NativePointerHandoffCapture::Services capture;
    // Sends one message to a peer on the control lane (no completion).
    std::function<void(const Uuid& peer, WireMessage message)> send;
  };

  static std::shared_ptr<PointerHandoffExperiment> make(Services services);

  // Set right after `make`; main queue.
  std::function<void()> onActivated;
  std::function<void()> onReturned;
  std::function<void()> onStopped;

  // Arms a session with `peer` under lease `id` for the pointer leaving
  // `source` (this machine's display, global points) through `edge` onto
  // `target` (the peer's display, the peer's points). `duration` in
  // seconds; none (also for a non-finite or negative value) lasts while the
  // peer acknowledges. `completion(running)` once on the main queue: false
  // while a session runs, for rectangles the capture refuses (no message
  // sent), or when the capture does not start (the session then ends with
  // "controlEnd", reported after the completion).
  void start(const Uuid& peer, const Uuid& id, HandoffEdge edge, const DisplayPacket& source,
             const DisplayPacket& target, std::optional<double> duration, std::function<void(bool)> completion);
  // A heartbeat acknowledgement from `peer` for lease `id`; others are ignored.
  void acknowledged(const Uuid& peer, const Uuid& id);
  // Ends the running session when it is with `peer`.
  void disconnected(const Uuid& peer);
  void stop();

private:
  friend class Engine<PointerHandoffExperiment>;

  PointerHandoffExperiment(Services services, std::unique_ptr<EngineQueue> queue);
  void releaseOnQueue();

  std::uint64_t arm(const Uuid& peer, const Uuid& id, std::shared_ptr<NativePointerHandoffCapture> capture,
                    std::optional<double> duration);
  void wire(NativePointerHandoffCapture& capture, const Uuid& peer, const Uuid& id);
  void startCapture(std::uint64_t session, const Uuid& peer, const Uuid& id,
                    std::shared_ptr<NativePointerHandoffCapture> capture, std::function<void(bool)> completion);
  void enqueue(const InputPacket& packet);
  void flushMotion();
  void ended();

  Services services_;
  // The session; its number is read on the main queue before the capture
  // starts.
  TimedControlSession control_;
  std::shared_ptr<WorkItem> motionTimer_;
  std::optional<InputPacket> latestMotion_;
  std::shared_ptr<NativePointerHandoffCapture> capture_;
};

}  // namespace quandrel
