// Applying one route message of a controlling peer, and motion batches.

#include <cmath>

#include "engine/input/input_log_values.h"
#include "engine/input/native_input_receiver.h"
#include "engine/wire/input_motion_burst.h"
#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

namespace {

using platform::NativeEvent;
using platform::NativeEventField;

using input_log::flag;

// Whole points moved on one axis: the change of position, or the packet's
// own delta when the position did not change; halves away from zero.
std::int64_t wholeDelta(double moved, std::optional<double> packetDelta) {
  const double delta = moved == 0 ? packetDelta.value_or(0) : moved;
  return static_cast<std::int64_t>(std::round(delta));
}

}  // namespace

void NativeInputReceiver::apply(const Application& application) {
  const double applyStart = application.timed ? now() : 0;
  const Uuid& peer = application.peer;
  const WireMessage& message = application.message;
  if (!epochMatches(peer, message.epoch) || !message.lease || !message.sequence) return;
  if (!leaseMatches(peer, message.lease)) {
    if (message.entry) logger_.notice("Pointer entry rejected: stale lease peer={}", {pub(peer.toString())});
    return;
  }
  const bool access = accessCheck();
  const bool authorized = authorized_.contains(peer);
  const double time = now();
  ControlLease lease = leases_.at(peer);
  const bool expired = time >= expiry(peer, lease);
  if (!access || expired || !lease.accept(peer, *message.lease, *message.sequence, authorized, time)) {
    logger_.notice("Input route revoked: access={} authorized={} expired={} sequence={}",
                   {flag(access), flag(authorized), flag(expired || time >= lease.deadline()), pub(*message.sequence)});
    revoke(peer);
    return;
  }
  leases_.insert_or_assign(peer, lease);
  const auto command = message.command();
  if (command == WireCommand::controlDeactivate) {
    if (activeController_ == peer) deactivate(peer, lease);
    return;
  }
  if (command == WireCommand::controlHeartbeat) {
    if (application.heartbeatAccepted) application.heartbeatAccepted();
    return;
  }
  if (command != WireCommand::controlInput || !message.input) {
    revoke(peer);
    return;
  }
  applyInput(application, lease, applyStart);
}

// Steps of "controlInput" after the lease accepted it; `lease` is the
// working copy already stored. Only an event handed over reports its
// timing (from `applyStart`): a dropped or refused one applied nothing.
void NativeInputReceiver::applyInput(const Application& application, ControlLease& lease, double applyStart) {
  const Uuid& peer = application.peer;
  const WireMessage& message = application.message;
  const InputPacket& packet = *message.input;
  auto event = NativeInputCodec::event(packet);
  if (!event) {
    const auto failure = NativeInputCodec::validationFailure(packet);
    logger_.notice("Input route revoked: field={}", {pub(failure.value_or("event-creation"))});
    revoke(peer);
    return;
  }
  if (activeController_ != peer && !activate(peer, message)) return;
  // Activation may have lifted another controller's input: the peer's own
  // lease is unchanged by that.
  if (!keepHeldInput(lease, packet)) return;
  leases_.insert_or_assign(peer, lease);
  flags_ = event->flags;
  place(*event, packet);
  const bool pointer = NativeEvent::isPointerType(packet.type);
  if (application.motionOverride) {
    application.motionOverride(*event);
  } else {
    post(*event);
    if (pointer && callbacks_.onPointerApplied) {
      postMain([peer, id = *message.lease](NativeInputReceiver& self) { self.callbacks_.onPointerApplied(peer, id); });
    }
  }
  if (application.timed && application.inputApplied)
    application.inputApplied((applyStart - application.receivedAt) * 1000, (now() - applyStart) * 1000);
  if (message.entry && pointer && application.entryAccepted) {
    const Uuid generation = Uuid::random();
    pendingEntryVerification_ = generation;
    verifyEntry({peer, *message.epoch, *message.lease, *message.entry, generation, *event, 0,
                 application.entryAccepted});
  }
}

bool NativeInputReceiver::activate(const Uuid& peer, const WireMessage& message) {
  if (!workspacePeers_.contains(peer)) return false;
  if (!message.entry || message.input->type != NativeInputCodec::kMouseMoved) return false;
  const auto previous = activeController_;
  if (previous && !workspacePeers_.contains(*previous)) return false;
  if (previous) takeHeldInput(*previous);
  activeController_ = peer;
  // Its lease now ends 0.75 s after its last message.
  startWatchdogIfNeeded();
  logger_.notice("Workspace input activated peer={}", {pub(peer.toString())});
  return true;
}

bool NativeInputReceiver::keepHeldInput(ControlLease& lease, const InputPacket& packet) {
  const auto button = OwnedInput::button(packet.button);
  const auto key = OwnedInput::key(packet.key);
  switch (packet.type) {
    case NativeEvent::kLeftMouseDown:
    case NativeEvent::kRightMouseDown:
    case NativeEvent::kOtherMouseDown:
      return lease.press(button);
    case NativeEvent::kLeftMouseUp:
    case NativeEvent::kRightMouseUp:
    case NativeEvent::kOtherMouseUp:
      return lease.release(button);
    case NativeEvent::kLeftMouseDragged:
    case NativeEvent::kRightMouseDragged:
    case NativeEvent::kOtherMouseDragged:
      return !services_.windowScopedInput || lease.ownership().pressed().contains(button);
    case NativeEvent::kKeyDown:
      return lease.press(key) || packet.repeatKey;
    case NativeEvent::kKeyUp:
      return lease.release(key);
    case NativeEvent::kFlagsChanged:
      if (auto modifier = NativeInputCodec::modifierMask(packet.key)) {
        const auto device = NativeInputCodec::deviceModifierMask(packet.key);
        const bool pressed = device ? (packet.flags & *device) != 0 : (packet.flags & *modifier) == *modifier;
        pressed ? lease.press(key) : lease.release(key);
      }
      return true;
    default:
      return true;
  }
}

void NativeInputReceiver::place(NativeEvent& event, const InputPacket& packet) {
  if (!NativeEvent::isPointerType(packet.type)) {
    if (packet.type == NativeInputCodec::kScrollWheel && !services_.windowScopedInput) event.location = location_;
    return;
  }
  pendingEntryVerification_.reset();
  event.setIntegerValue(NativeEventField::mouseDeltaX,
                        wholeDelta(event.location.x - location_.x, packet.pointerDeltaX));
  event.setIntegerValue(NativeEventField::mouseDeltaY,
                        wholeDelta(event.location.y - location_.y, packet.pointerDeltaY));
  location_ = event.location;
}

void NativeInputReceiver::deactivate(const Uuid& peer, ControlLease& lease) {
  const auto held = lease.ownership().pressed();
  for (const auto& input : held) lease.release(input);
  leases_.insert_or_assign(peer, lease);
  liftHeldInput(held);
  activeController_.reset();
  layoutDelivery_ = {};
  pendingEntryVerification_.reset();
  if (workspacePeers_.contains(peer) && callbacks_.onWorkspaceDeparted) {
    auto stored = departurePolicies_.find(peer);
    const auto policy = stored == departurePolicies_.end() ? DesktopDeparturePolicy::legacy() : stored->second;
    postMain([peer, policy](NativeInputReceiver& self) { self.callbacks_.onWorkspaceDeparted(peer, policy); });
  }
}

bool NativeInputReceiver::receiveMotionBatch(const Uuid& peer, std::vector<WireMessage> messages) {
  if (messages.size() < kMinimumMotionBatch || messages.size() > kMaximumMotionBatch) return false;
  for (std::size_t i = 1; i < messages.size(); ++i)
    if (!InputMotionBurst::compatible(messages[i - 1], messages[i])) return false;
  runHereOrQueue([peer, messages = std::move(messages)](NativeInputReceiver& self) mutable {
    self.enqueue(peer, [peer, messages = std::move(messages)](NativeInputReceiver& receiver) {
      receiver.applyMotionBatch(peer, messages);
    });
  });
  return true;
}

void NativeInputReceiver::applyMotionBatch(const Uuid& peer, const std::vector<WireMessage>& messages) {
  std::optional<NativeEvent> last;
  std::size_t count = 0;
  std::int64_t sumX = 0, sumY = 0;
  auto collect = [&](const NativeEvent& event) {
    last = event;
    ++count;
    sumX += event.integerValue(NativeEventField::mouseDeltaX);
    sumY += event.integerValue(NativeEventField::mouseDeltaY);
  };
  for (const auto& message : messages) apply({.peer = peer, .message = message, .motionOverride = collect});
  const WireMessage& final = messages.back();
  if (count != messages.size() || !last || !accessCheck() || !authorized_.contains(peer) ||
      activeController_ != peer || !epochMatches(peer, final.epoch) || !leaseMatches(peer, final.lease)) {
    return;
  }
  last->setIntegerValue(NativeEventField::mouseDeltaX, sumX);
  last->setIntegerValue(NativeEventField::mouseDeltaY, sumY);
  post(*last);
  if (callbacks_.onPointerApplied) {
    postMain([peer, id = *final.lease](NativeInputReceiver& self) { self.callbacks_.onPointerApplied(peer, id); });
  }
}

}  // namespace quandrel
