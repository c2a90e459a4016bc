#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/input/native_key_capture.h"
#include "engine/input/timed_control_session.h"
#include "engine/wire/wire_message.h"
#include "platform/keyboard_capture.h"
#include "platform/permission_probe.h"
#include "runtime/engine.h"
#include "runtime/uuid.h"

namespace quandrel {

// A keyboard-only hand-off to one peer: for at most 30 s this machine's
// keyboard is captured and every key event goes to the peer as a numbered
// "controlInput" under the lease the peer granted, with a
// "controlHeartbeat" every 200 ms on the same numbering. The session ends
// with "controlEnd" when the peer has not acknowledged a heartbeat for
// 0.6 s, after 30 s, when the capture ends, when the peer goes away or when
// the owner stops it. One session at a time.
//
// Threads: operations return at once and work on the experiment queue
// (kQueueLabel); `start`'s completion and `onStopped` run on the main
// queue. The capture lives on the main queue (the keyboard capture service
// must deliver there).
//
// Lifetime: an engine (runtime/engine.h); releasing it stops the capture
// without sending "controlEnd".
class KeyboardExperiment : public Engine<KeyboardExperiment> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.keyboard-experiment";
  static constexpr double kSessionLifetime = 30;
  static constexpr double kHeartbeatInterval = TimedControlSession::kHeartbeatInterval;
  static constexpr double kAcknowledgementTimeout = TimedControlSession::kAcknowledgementTimeout;

  struct Services {
    EngineQueueFactory makeQueue;
    MainQueue& mainQueue;
    // Delivers its handlers on the main queue. References outlive the engine.
    platform::KeyboardCapture& capture;
    platform::PermissionProbe& permissions;
    // Sends one message to a peer on the control lane (no completion).
    std::function<void(const Uuid& peer, WireMessage message)> send;
  };

  static std::shared_ptr<KeyboardExperiment> make(Services services);

  // Set right after `make`. Main queue, after every finished session.
  std::function<void()> onStopped;

  // Begins a session with `peer` under lease `id`; `completion(started)`
  // on the main queue: false while another session runs or when the
  // capture cannot start (the session then ends with "controlEnd").
  void start(const Uuid& peer, const Uuid& id, std::function<void(bool)> completion);
  // A heartbeat acknowledgement from `peer` for lease `id`.
  void acknowledged(const Uuid& peer, const Uuid& id);
  void disconnected(const Uuid& peer);
  void stop();

private:
  friend class Engine<KeyboardExperiment>;

  KeyboardExperiment(Services services, std::unique_ptr<EngineQueue> queue);
  void releaseOnQueue();
  void releaseOffQueue();

  void startCapture(std::uint64_t session, const Uuid& peer, const Uuid& id, std::function<void(bool)> completion);
  void ended(std::uint64_t session);

  Services services_;
  // The session; its number is read from the main queue before the capture
  // starts.
  TimedControlSession control_;
  // Main queue only.
  std::shared_ptr<NativeKeyCapture> capture_;
  std::uint64_t captureSession_ = 0;
};

}  // namespace quandrel
