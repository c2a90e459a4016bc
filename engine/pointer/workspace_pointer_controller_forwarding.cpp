// The one send path of the controller's routes: sequencing, the paste
// barrier, validation of captured input and motion batching.

#include <limits>
#include <string>

#include "engine/input/ordered_native_input.h"
#include "engine/pointer/control_message_kinds.h"
#include "engine/pointer/workspace_pointer_controller.h"
#include "engine/pointer/workspace_pointer_controller_state.h"
#include "engine/wire/records/native_input_codec.h"
#include "engine/wire/wire_command.h"

namespace quandrel {
namespace {

using control_message_kinds::kHeartbeat;
using control_message_kinds::kInput;
// The field named when a message cannot be built for another reason than a
// failing packet.
constexpr std::string_view kEnvelope = "envelope";

bool isKeyboardType(std::uint32_t type) { return type == 10 || type == 11 || type == 12; }

}  // namespace

void WorkspacePointerController::enqueue(const Uuid& peer, const InputPacket& packet) {
  const double capturedAt = now();
  async([peer, packet, capturedAt](WorkspacePointerController& self) {
    if (!self.state_->targets.contains(peer)) return;
    if (NativeInputCodec::isPointerMotionType(packet.type)) {
      self.motionBatcher().enqueue({peer, packet, capturedAt});
      return;
    }
    // No older motion may overtake a click or a key.
    self.motionBatcher().flush();
    self.send(kInput, peer, packet, std::nullopt, capturedAt, false);
  });
}

void WorkspacePointerController::enqueueEntry(const Uuid& peer, const Uuid& token, const InputPacket& packet) {
  const double capturedAt = now();
  async([peer, token, packet, capturedAt](WorkspacePointerController& self) {
    self.motionBatcher().flush();
    self.send(kInput, peer, packet, token, capturedAt, false);
  });
}

void WorkspacePointerController::send(std::string_view kind, const Uuid& peer, const std::optional<InputPacket>& packet,
                                      const std::optional<Uuid>& handoff, std::optional<double> capturedAt,
                                      bool afterPaste) {
  State& s = *state_;
  auto target = s.targets.find(peer);
  auto sequence = s.sequences.find(peer);
  if (target == s.targets.end() || sequence == s.sequences.end() ||
      sequence->second == std::numeric_limits<std::uint64_t>::max())
    return;
  const bool captured = kind == kInput && !handoff && packet && !afterPaste;
  if (captured && (s.pasteBarrier->isHolding() ||
                   (s.pastePeers.contains(peer) && ClipboardPasteBarrier::isPasteKeyPress(*packet)))) {
    holdForPaste(peer, target->second.lease, *packet, capturedAt);
    return;
  }
  std::uint64_t number = sequence->second;
  auto message = OrderedNativeInput::message(kind, packet, target->second.lease, number);
  if (!message) {
    reject(peer, target->second, packet);
    return;
  }
  sequence->second = number;
  if (s.layoutSyncPeers.contains(peer)) {
    const bool attach = handoff || (kind == kHeartbeat && s.activeLayoutPeer == peer) ||
                        (packet && isKeyboardType(packet->type));
    if (attach) message->keyboardLayoutID = s.keyboardLayoutID;
  }
  message->entry = handoff;
  if (kind == kInput && capturedAt && !handoff && packet && NativeInputCodec::isPointerMotionType(packet->type) &&
      s.inputDiagnostics.sent(peer, number, *capturedAt, now()))
    message->inputTiming = true;
  services_.send(peer, std::move(*message));
  if (kind == kInput) wake();
}

void WorkspacePointerController::reject(const Uuid& peer, const WorkspacePointerTarget& target,
                                        const std::optional<InputPacket>& packet) {
  State& s = *state_;
  std::optional<std::string_view> failure;
  if (packet) failure = NativeInputCodec::validationFailure(*packet);
  const Uuid lease = target.lease;
  s.inputDiagnostics.reset(InputDiagnosticReset::invalidInput, peer, now());
  s.logger.error("Captured input rejected field={}; releasing route before sequencing",
                 {pub(failure.value_or(kEnvelope))});
  sendEnd(peer, lease);
  s.targets.erase(peer);
  forget(peer);
  rebuildCapture(mainDisplay());
  refreshTimer();
  postTargetLost(peer);
}

void WorkspacePointerController::holdForPaste(const Uuid& peer, const Uuid& lease, const InputPacket& packet,
                                              std::optional<double> capturedAt) {
  State& s = *state_;
  auto weak = weak_from_this();
  ClipboardPasteBarrier::Route route{
      .id = lease,
      .enabled = s.pastePeers.contains(peer),
      .prepare =
          [weak, peer, &main = mainQueue()](ClipboardPasteBarrier::Completion completion) {
            main.async([weak, peer, completion = std::move(completion)] {
              auto self = live(weak);
              if (self && self->prepareClipboardPaste) {
                self->prepareClipboardPaste(peer, completion);
              } else {
                completion(false);
              }
            });
          },
      .resume =
          [weak](ClipboardPasteBarrier::Action work) {
            if (auto self = live(weak)) self->async([work = std::move(work)](WorkspacePointerController&) { work(); });
          },
      .current =
          [weak, peer, lease] {
            auto self = live(weak);
            if (!self) return false;
            auto target = self->state_->targets.find(peer);
            return target != self->state_->targets.end() && target->second.lease == lease &&
                   self->state_->pastePeers.contains(peer);
          },
  };
  auto release = [weak, peer, packet, capturedAt] {
    if (auto self = live(weak)) self->send(kInput, peer, packet, std::nullopt, capturedAt, true);
  };
  auto failed = [weak, peer, lease] {
    auto self = live(weak);
    if (!self) return;
    self->sendEnd(peer, lease);
    self->dropRoute(peer, self->mainDisplay());
    self->postTargetLost(peer);
  };
  // The barrier may run `failed` inside `submit`; keep it alive meanwhile.
  auto barrier = s.pasteBarrier;
  barrier->submit(packet, route, std::move(release), std::move(failed));
}

void WorkspacePointerController::discardPaste() {
  if (state_->pasteBarrier->isHolding()) state_->pasteBarrier = std::make_shared<ClipboardPasteBarrier>();
}

WorkspaceMotionBatcher& WorkspacePointerController::motionBatcher() {
  State& s = *state_;
  if (!s.motionBatcher) {
    auto weak = weak_from_this();
    s.motionBatcher = WorkspaceMotionBatcher::make(
        [weak] {
          auto self = live(weak);
          return self ? self->now() : 0.0;
        },
        [weak](double delay, std::function<void()> work) {
          if (auto self = live(weak))
            self->after(delay, [work = std::move(work)](WorkspacePointerController&) { work(); });
        },
        [weak](const WorkspaceMotionBatcher::Motion& motion) {
          if (auto self = live(weak))
            self->send(kInput, motion.peer, motion.packet, std::nullopt, motion.capturedAt, false);
        });
  }
  return *s.motionBatcher;
}

void WorkspacePointerController::resetMotionBatcher() {
  if (state_->motionBatcher) state_->motionBatcher->reset();
}

}  // namespace quandrel
