#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/wire/records/input_packet.h"
#include "engine/wire/wire_message.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// One timed control session with one peer under the lease it granted, the
// part the keyboard and pointer hand-off experiments share: captured input
// goes as numbered "controlInput" and a "controlHeartbeat" every 200 ms
// (the first at once) on the same numbering, and the session ends with one
// "controlEnd" when the peer has not acknowledged a heartbeat for 0.6 s, at
// its deadline, when a message cannot be numbered or fails validation, or
// when its owner finishes it.
//
// Threads: lives on its owner's engine queue; every member but `number` is
// called there and every hook runs there. `number` may be read anywhere.
//
// Lifetime: a member of its owner, whose `after` runs the heartbeat timer on
// its queue only while the owner lives. `cancel` ends a session without a
// word, for the owner's release.
class TimedControlSession {
public:
  static constexpr double kHeartbeatInterval = 0.2;
  static constexpr double kAcknowledgementTimeout = 0.6;

  struct Hooks {
    // Sends one message to a peer on the control lane (no completion).
    std::function<void(const Uuid& peer, WireMessage message)> send;
    // The owner's uptime seconds, and a timer that runs `fn` on its queue.
    std::function<double()> now;
    std::function<std::shared_ptr<WorkItem>(double seconds, std::function<void()> fn)> after;
    // Before each heartbeat of a running session (input held back goes first).
    std::function<void()> beforeHeartbeat;
    // Once per session as it ends, before its "controlEnd" goes, with its
    // number: the owner lets go of what served it and reports the end.
    std::function<void(std::uint64_t number)> ending;
  };

  explicit TimedControlSession(Hooks hooks) : hooks_(std::move(hooks)) {}
  TimedControlSession(const TimedControlSession&) = delete;
  TimedControlSession& operator=(const TimedControlSession&) = delete;

  // Begins a session with `peer` under `lease` when none runs, numbered
  // afresh from 1, lasting `duration` seconds (none, non-finite or negative:
  // while the peer acknowledges), and sends its first heartbeat. Returns the
  // session's number (never 0), or 0 when a session already runs.
  std::uint64_t begin(const Uuid& peer, const Uuid& lease, std::optional<double> duration);

  bool isRunning() const { return peer_.has_value(); }
  bool isCurrent(const Uuid& peer, const Uuid& lease) const { return peer_ == peer && lease_ == lease; }
  bool isWith(const Uuid& peer) const { return peer_ == peer; }
  // The running session's number; 0 while none runs.
  std::uint64_t number() const { return number_.load(); }

  // Sends `packet` as the next "controlInput"; a packet that fails
  // validation, or numbers run out, end the session instead.
  void sendInput(const InputPacket& packet);
  // A heartbeat acknowledgement; only the current peer and lease count.
  void acknowledged(const Uuid& peer, const Uuid& lease);
  // Ends the running session with "controlEnd"; nothing when none runs.
  void finish();
  // Ends the running session without "controlEnd" and without `ending`.
  void cancel();

private:
  void heartbeat();
  void send(std::string_view kind, const std::optional<InputPacket>& packet);
  void stopTimer();

  Hooks hooks_;
  std::optional<Uuid> peer_;
  std::optional<Uuid> lease_;
  std::uint64_t sequence_ = 0;
  double lastAcknowledged_ = 0;
  double deadline_ = 0;
  std::shared_ptr<WorkItem> timer_;
  std::uint64_t sessions_ = 0;
  std::atomic<std::uint64_t> number_{0};
};

}  // namespace quandrel
