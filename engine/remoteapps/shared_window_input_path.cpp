#include "engine/remoteapps/shared_window_input_path.h"

#include <utility>

#include "engine/input/native_input_receiver.h"

namespace quandrel {

std::shared_ptr<SharedWindowInputPath> SharedWindowInputPath::make(Services services) {
  return std::shared_ptr<SharedWindowInputPath>(new SharedWindowInputPath(std::move(services)));
}

void SharedWindowInputPath::open(Focus focus) {
  services_.router->cancelPending();
  std::lock_guard lock(mutex_);
  focus_ = std::move(focus);
}

void SharedWindowInputPath::retarget(const Uuid& session, const RemoteApplicationWindow& window) {
  std::lock_guard lock(mutex_);
  if (focus_ && focus_->session == session) focus_->window = window;
}

void SharedWindowInputPath::close() {
  services_.router->cancelPending();
  std::lock_guard lock(mutex_);
  focus_.reset();
}

std::optional<SharedWindowInputPath::Focus> SharedWindowInputPath::focus() const {
  std::lock_guard lock(mutex_);
  return focus_;
}

bool SharedWindowInputPath::isGrant(const Uuid& grant) const {
  std::lock_guard lock(mutex_);
  return focus_ && focus_->grant == grant;
}

void SharedWindowInputPath::receive(const Uuid& peer, const WireMessage& message) {
  auto focus = this->focus();
  if (!focus || focus->peer != peer || message.lease != focus->session || message.epoch != focus->epoch) return;
  const std::weak_ptr<SharedWindowInputPath> weak = weak_from_this();
  const Uuid grant = focus->grant;
  const auto diagnosed = services_.diagnostics ? services_.diagnostics->liveGeneration(peer, services_.now())
                                               : std::nullopt;
  // A heartbeat needs no check: with nothing ahead of it (every message
  // before it has reached the receiver) it goes there at once, from here.
  if (!message.input && !diagnosed && services_.router->pending() == 0) {
    if (const auto receiver = focus->receiver.lock()) receiver->receive(peer, message);
    return;
  }
  const RemoteApplicationWindow window = focus->window;
  const bool accepted = services_.router->submit(
      message, window, diagnosed ? timing(peer, *diagnosed) : nullptr,
      [weak, grant] {
        auto self = weak.lock();
        return self && self->isGrant(grant);
      },
      [weak, focus = std::move(*focus), diagnosed](std::optional<WireMessage> checked) {
        if (auto self = weak.lock()) self->deliver(focus, std::move(checked), diagnosed);
      });
  if (!accepted) refuse(grant, Refusal::routerFull);
}

// The router's three stages, recorded on the main queue.
SharedWindowInputRouter::Timing SharedWindowInputPath::timing(const Uuid& peer, const Uuid& generation) const {
  const std::weak_ptr<const SharedWindowInputPath> weak = weak_from_this();
  SharedWindowDiagnostics* diagnostics = services_.diagnostics;
  MainQueue& main = services_.mainQueue;
  return [weak, diagnostics, &main, peer, generation](double waitMS, double checkMS, double deliveryMS) {
    main.async([weak, diagnostics, peer, generation, waitMS, checkMS, deliveryMS] {
      auto self = weak.lock();
      if (!self) return;
      const double at = self->services_.now();
      diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::validationQueue, waitMS, at);
      diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::targetCheck, checkMS, at);
      diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::deliveryQueue, deliveryMS, at);
    });
  };
}

// Of a peer under diagnostics, one message every 0.1 s at most has its
// posting timed too.
void SharedWindowInputPath::deliver(const Focus& focus, std::optional<WireMessage> message,
                                    std::optional<Uuid> diagnosed) {
  if (!message) return refuse(focus.grant, Refusal::checkFailed);
  const auto receiver = focus.receiver.lock();
  if (!receiver) return;
  const double now = services_.now();
  const auto last = lastTimedAt_.find(focus.peer);
  const bool timed = diagnosed && now - (last == lastTimedAt_.end() ? -1.0 : last->second) >= kNativeTimingInterval;
  message->inputTiming = timed;
  if (!timed) return receiver->receive(focus.peer, std::move(*message));
  lastTimedAt_[focus.peer] = now;
  const std::weak_ptr<const SharedWindowInputPath> weak = weak_from_this();
  SharedWindowDiagnostics* diagnostics = services_.diagnostics;
  MainQueue& main = services_.mainQueue;
  receiver->receive(
      focus.peer, std::move(*message), nullptr, nullptr,
      [weak, diagnostics, &main, peer = focus.peer, generation = *diagnosed](double queueMS, double applyMS) {
        main.async([weak, diagnostics, peer, generation, queueMS, applyMS] {
          auto self = weak.lock();
          if (!self) return;
          const double at = self->services_.now();
          diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::nativeQueue, queueMS, at);
          diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::nativeApply, applyMS, at);
        });
      });
}

void SharedWindowInputPath::refuse(const Uuid& grant, Refusal refusal) const {
  services_.mainQueue.async([onRefused = services_.onRefused, grant, refusal] {
    if (onRefused) onRefused(grant, refusal);
  });
}

}  // namespace quandrel
