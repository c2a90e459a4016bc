#include "engine/input/timed_control_session.h"

#include <cmath>
#include <limits>

#include "engine/input/ordered_native_input.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

std::uint64_t TimedControlSession::begin(const Uuid& peer, const Uuid& lease, std::optional<double> duration) {
  if (isRunning()) return 0;
  peer_ = peer;
  lease_ = lease;
  sequence_ = 0;
  const double start = hooks_.now();
  lastAcknowledged_ = start;
  const bool bounded = duration && std::isfinite(*duration) && *duration >= 0;
  deadline_ = bounded ? start + *duration : std::numeric_limits<double>::max();
  const std::uint64_t number = ++sessions_;
  number_ = number;
  heartbeat();
  return number;
}

void TimedControlSession::heartbeat() {
  timer_.reset();
  if (!isRunning()) return;
  const double time = hooks_.now();
  if (time - lastAcknowledged_ >= kAcknowledgementTimeout || time >= deadline_) return finish();
  if (hooks_.beforeHeartbeat) hooks_.beforeHeartbeat();
  if (!isRunning()) return;
  send(rawValue(WireCommand::controlHeartbeat), std::nullopt);
  if (isRunning()) timer_ = hooks_.after(kHeartbeatInterval, [this] { heartbeat(); });
}

void TimedControlSession::sendInput(const InputPacket& packet) { send(rawValue(WireCommand::controlInput), packet); }

void TimedControlSession::send(std::string_view kind, const std::optional<InputPacket>& packet) {
  if (!isRunning()) return;
  // Refuses above all a captured event that fails validation: the session ends.
  auto message = OrderedNativeInput::message(kind, packet, *lease_, sequence_);
  if (!message) return finish();
  hooks_.send(*peer_, std::move(*message));
}

void TimedControlSession::acknowledged(const Uuid& peer, const Uuid& lease) {
  if (isCurrent(peer, lease)) lastAcknowledged_ = hooks_.now();
}

void TimedControlSession::finish() {
  if (!isRunning()) return;
  const Uuid peer = *peer_;
  const Uuid lease = *lease_;
  peer_.reset();
  lease_.reset();
  const std::uint64_t number = number_.exchange(0);
  stopTimer();
  if (hooks_.ending) hooks_.ending(number);
  hooks_.send(peer, WireMessage(WireCommand::controlEnd, std::nullopt, std::nullopt, std::nullopt, lease));
}

void TimedControlSession::cancel() {
  peer_.reset();
  lease_.reset();
  number_ = 0;
  stopTimer();
}

void TimedControlSession::stopTimer() {
  if (timer_) timer_->cancel();
  timer_.reset();
}

}  // namespace quandrel
