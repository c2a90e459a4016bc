#include "engine/clipboard/clipboard_paste_barrier.h"

#include <utility>

namespace quandrel {

bool ClipboardPasteBarrier::isPasteKeyPress(const InputPacket& packet) {
  return packet.type == kKeyDown && packet.key == kVKey && (packet.flags & kCommandFlag) != 0 &&
         (packet.flags & kControlFlag) == 0;
}

void ClipboardPasteBarrier::submit(const InputPacket& packet, const Route& route, Action send, Action failed) {
  // Input for another route ends the hold silently: that route is gone.
  if (pending_ && pending_->route != route.id) pending_.reset();
  if (!pending_) {
    if (!route.enabled || !isPasteKeyPress(packet)) return send();
    const Uuid token = Uuid::random();
    pending_ = Pending{token, route.id, std::move(failed), route.current, {{false, std::move(send)}}};
    route.prepare([weak = weak_from_this(), resume = route.resume, token](bool ready) {
      resume([weak, token, ready] {
        if (auto self = weak.lock()) self->complete(token, ready);
      });
    });
    return;
  }
  auto& actions = pending_->actions;
  const bool motion = isMotion(packet);
  if (motion && actions.back().motion) actions.pop_back();
  if (actions.size() >= kMaximumHeld) {
    auto failing = std::move(pending_->failed);
    pending_.reset();
    if (failing) failing();
    return;
  }
  actions.push_back({motion, std::move(send)});
}

void ClipboardPasteBarrier::cancel() {
  if (!pending_) return;
  auto failing = std::move(pending_->failed);
  pending_.reset();
  if (failing) failing();
}

void ClipboardPasteBarrier::complete(const Uuid& token, bool ready) {
  if (!pending_ || pending_->token != token) return;
  auto held = std::move(*pending_);
  pending_.reset();
  const auto current = [&] { return !held.current || held.current(); };
  if (!current()) return;
  if (!ready) {
    if (held.failed) held.failed();
    return;
  }
  for (auto& action : held.actions) {
    if (!current()) return;
    action.send();
  }
}

}  // namespace quandrel
