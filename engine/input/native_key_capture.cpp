#include "engine/input/native_key_capture.h"

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

using platform::KeyboardCapture;
using platform::NativeEvent;

std::shared_ptr<NativeKeyCapture> NativeKeyCapture::make(Services services) {
  return std::shared_ptr<NativeKeyCapture>(new NativeKeyCapture(services));
}

NativeKeyCapture::~NativeKeyCapture() {
  if (timer_) timer_->cancel();
}

bool NativeKeyCapture::keyboardIsIdle() {
  auto state = services_.capture.keyState();
  return state && (state->flags & kModifierMask) == 0 && state->keysDown.empty() && !state->otherKeyDown;
}

void NativeKeyCapture::start(std::function<void(bool)> completion) {
  if (!services_.permissions.isTrusted() || services_.capture.secureInputActive() || !keyboardIsIdle() ||
      running_ || cancelled_ || grab_) {
    completion(false);
    return;
  }
  running_ = true;
  completion_ = std::move(completion);
  KeyboardCapture::Handlers handlers;
  auto weak = weak_from_this();
  handlers.started = [weak](KeyboardCapture::GrabOutcome outcome) {
    if (auto self = weak.lock()) self->started(outcome);
  };
  handlers.key = [weak](const NativeEvent& event) {
    if (auto self = weak.lock()) self->key(event);
  };
  handlers.lost = [weak] {
    if (auto self = weak.lock()) self->stop();
  };
  auto grab = services_.capture.grab(std::move(handlers));
  if (!grab) {
    running_ = false;
    complete(false);
    return;
  }
  // A refusal may already have been reported from within `grab`.
  if (running_) grab_ = std::move(*grab);
}

void NativeKeyCapture::started(KeyboardCapture::GrabOutcome outcome) {
  if (outcome != KeyboardCapture::GrabOutcome::grabbed) {
    // Refused: nothing ran, so the object may be started again.
    running_ = false;
    grab_.reset();
    complete(false);
    return;
  }
  const double now = services_.scheduler.now();
  deadline_ = now + kLifetime;
  nextTrustCheck_ = now + kTrustCheckInterval;
  complete(true);
  scheduleWatchdog();
}

void NativeKeyCapture::key(const NativeEvent& event) {
  if (!running_) return;
  if (services_.scheduler.now() >= deadline_ || services_.capture.secureInputActive()) return;
  if (!NativeInputCodec::isKeyType(event.type) || event.isTagged()) return;
  InputPacket packet = NativeInputCodec::fields(event);
  if (packet.type == NativeInputCodec::kKeyDown && packet.key == kEscapeKey &&
      (event.flags & kEmergencyModifiers) == kEmergencyModifiers) {
    stop();
    return;
  }
  packet.x = 0;
  packet.y = 0;
  if (onPacket) onPacket(packet);
}

void NativeKeyCapture::scheduleWatchdog() {
  timer_ = services_.scheduler.after(kWatchdogInterval, [weak = weak_from_this(), &queue = services_.queue] {
    queue.async([weak] {
      if (auto self = weak.lock()) self->watchdog();
    });
  });
}

void NativeKeyCapture::watchdog() {
  if (!running_) return;
  const double now = services_.scheduler.now();
  if (now >= deadline_ || services_.capture.secureInputActive()) {
    stop();
    return;
  }
  if (now >= nextTrustCheck_) {
    nextTrustCheck_ = now + kTrustCheckInterval;
    if (!services_.permissions.isTrusted()) {
      stop();
      return;
    }
  }
  scheduleWatchdog();
}

void NativeKeyCapture::stop() {
  running_ = false;
  cancelled_ = true;
  if (!grab_) return;
  grab_.reset();
  if (timer_) timer_->cancel();
  timer_.reset();
  // A grab stopped before it started reports the start as failed.
  complete(false);
  services_.queue.async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && self->onStopped) self->onStopped();
  });
}

void NativeKeyCapture::complete(bool started) {
  if (!completion_) return;
  auto completion = std::move(completion_);
  completion_ = nullptr;
  services_.queue.async([completion = std::move(completion), started] { completion(started); });
}

}  // namespace quandrel
