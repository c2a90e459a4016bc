#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/wire/records/input_packet.h"
#include "platform/keyboard_capture.h"
#include "platform/permission_probe.h"
#include "runtime/executor.h"
#include "runtime/scheduler.h"
#include "runtime/work_item.h"

namespace quandrel {

// Takes this machine's keyboard for at most 30 s and hands every key event
// to its owner as an InputPacket (position 0, 0). Ends by itself after 30 s,
// when another application takes the keyboard (secure input), when the
// process is no longer trusted (checked every 10 s), when the grab is lost,
// and on the emergency chord control+option+command+Escape. One capture per
// object: once stopped it never starts again.
//
// Threads: one queue, `Services::queue`, the executor the KeyboardCapture
// service delivers its handlers to: `make`, `start`, `stop` and destruction
// happen there, and every callback runs there. The services outlive it.
class NativeKeyCapture : public std::enable_shared_from_this<NativeKeyCapture> {
public:
  static constexpr double kLifetime = 30;
  static constexpr double kWatchdogInterval = 0.05;
  static constexpr double kTrustCheckInterval = 10;
  // Shift, control, option, command, function: none may be down at start.
  static constexpr std::uint64_t kModifierMask = 0x9E0000;
  // Control, option and command, all down with Escape, end the capture.
  static constexpr std::uint64_t kEmergencyModifiers = 0x1C0000;
  static constexpr std::uint16_t kEscapeKey = 53;

  struct Services {
    platform::KeyboardCapture& capture;
    platform::PermissionProbe& permissions;
    Scheduler& scheduler;
    Executor& queue;
  };

  static std::shared_ptr<NativeKeyCapture> make(Services services);
  ~NativeKeyCapture();

  // Each captured key event.
  std::function<void(const InputPacket&)> onPacket;
  // After a capture that started has ended (not after a refused start).
  std::function<void()> onStopped;

  // Tries to take the keyboard; `completion(started)` runs once: at once
  // when the process may not capture, another application holds the
  // keyboard, a key or modifier is down or this object was used before;
  // later on the queue otherwise.
  void start(std::function<void(bool)> completion);
  // Ends the capture or keeps it from starting; idempotent.
  void stop();

private:
  explicit NativeKeyCapture(Services services) : services_(services) {}
  bool keyboardIsIdle();
  void started(platform::KeyboardCapture::GrabOutcome outcome);
  void key(const platform::NativeEvent& event);
  void scheduleWatchdog();
  void watchdog();
  void complete(bool started);

  Services services_;
  bool running_ = false;
  bool cancelled_ = false;
  double deadline_ = 0;
  double nextTrustCheck_ = 0;
  std::unique_ptr<platform::KeyboardCapture::Grab> grab_;
  std::function<void(bool)> completion_;
  std::shared_ptr<WorkItem> timer_;
};

}  // namespace quandrel
