#include "engine/pointer/native_pointer_handoff_capture.h"

#include <cmath>
#include <limits>

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

namespace {

using platform::InputTap;
using platform::NativeEvent;
using platform::NativeEventField;
using Verdict = InputTap::Verdict;

constexpr double kNoDeadline = std::numeric_limits<double>::max();

std::optional<double> usableDuration(std::optional<double> duration) {
  if (duration && (!std::isfinite(*duration) || *duration < 0)) return std::nullopt;
  return duration;
}

}  // namespace

std::shared_ptr<NativePointerHandoffCapture> NativePointerHandoffCapture::make(Services services, HandoffEdge edge,
                                                                               const DisplayPacket& source,
                                                                               const DisplayPacket& target,
                                                                               std::optional<double> duration) {
  if (!source.isValid() || !target.isValid()) return nullptr;
  auto state = PointerHandoffState::make({source.width, source.height}, {target.width, target.height}, edge);
  if (!state) return nullptr;
  return std::shared_ptr<NativePointerHandoffCapture>(
      new NativePointerHandoffCapture(std::move(services), *state, source, target, usableDuration(duration)));
}

NativePointerHandoffCapture::NativePointerHandoffCapture(Services services, PointerHandoffState state,
                                                         const DisplayPacket& source, const DisplayPacket& target,
                                                         std::optional<double> duration)
    : services_(std::move(services)),
      duration_(duration),
      sourceBounds_(source),
      targetBounds_(target),
      state_(state),
      cursorOwnership_(CursorOwnership::Operations::system(services_.cursor)) {}

NativePointerHandoffCapture::~NativePointerHandoffCapture() {
  std::unique_ptr<InputTap::Loop> loop;
  {
    std::lock_guard guard(lock_);
    loop = std::move(loop_);
  }
  // Joins the loop thread before the state it uses goes.
  loop.reset();
}

bool NativePointerHandoffCapture::mayStart() {
  if (!services_.permissions.isTrusted()) return false;
  if (services_.secureInput && services_.secureInput()) return false;
  auto held = services_.tap.inputState();
  return held && (held->flags & kHeldModifierMask) == 0 && held->keysDown.empty() && held->buttonsDown.empty();
}

void NativePointerHandoffCapture::start(std::function<void(bool)> completion) {
  if (!mayStart()) {
    completion(false);
    return;
  }
  std::unique_lock guard(lock_);
  if (running_ || cancelled_ || loop_) {
    guard.unlock();
    completion(false);
    return;
  }
  running_ = true;
  std::weak_ptr<NativePointerHandoffCapture> weak = weak_from_this();
  auto answer = std::make_shared<std::function<void(bool)>>(std::move(completion));
  auto loop = services_.tap.start(InputTap::Handlers{
      .started = [weak, answer](bool running) {
        if (auto self = weak.lock()) self->started(running, std::move(*answer));
      },
      .event = [weak](const NativeEvent& event) {
        auto self = weak.lock();
        return self ? self->handle(event) : Verdict::pass;
      },
      .stopped = [weak](bool) {
        if (auto self = weak.lock()) self->stopped();
      },
  });
  if (!loop) {
    running_ = false;
    guard.unlock();
    services_.mainQueue.async([answer] { (*answer)(false); });
    return;
  }
  loop_ = std::move(*loop);
  keepAlive_ = shared_from_this();
}

void NativePointerHandoffCapture::started(bool running, std::function<void(bool)> completion) {
  bool verdict = false;
  {
    std::lock_guard guard(lock_);
    // A loop that ends because `stop` came first still reports its stop;
    // one the system could not set up does not.
    reportStop_ = running || cancelled_;
    if (running) {
      const double now = loop_->scheduler().now();
      deadline_ = duration_ ? now + *duration_ : kNoDeadline;
      nextTrustCheck_ = now + kTrustCheckInterval;
      verdict = running_;
    } else {
      running_ = false;
    }
  }
  services_.mainQueue.async([completion = std::move(completion), verdict] { completion(verdict); });
  if (verdict) watchdog();
}

void NativePointerHandoffCapture::stopped() {
  // Let go of last: the capture may end here, on its own loop thread.
  std::shared_ptr<NativePointerHandoffCapture> self;
  {
    std::lock_guard guard(lock_);
    running_ = false;
    self = std::move(keepAlive_);
  }
  restoreLocalCursorIfNeeded();
  if (reportStop_) {
    postMain([](NativePointerHandoffCapture& self) {
      if (self.onStopped) self.onStopped();
    });
  }
}

void NativePointerHandoffCapture::watchdog() {
  std::unique_lock guard(lock_);
  if (!running_ || !loop_) return;
  InputTap::Loop& loop = *loop_;
  const double now = loop.scheduler().now();
  const bool expired = now >= deadline_;
  guard.unlock();
  if (expired || (services_.secureInput && services_.secureInput())) {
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
  loop.scheduler().after(kWatchdogInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->watchdog();
  });
}

void NativePointerHandoffCapture::stop() {
  std::lock_guard guard(lock_);
  running_ = false;
  cancelled_ = true;
  if (loop_) loop_->stop();
}

InputTap::Verdict NativePointerHandoffCapture::handle(const NativeEvent& event) {
  if (event.type == NativeEvent::kTapDisabledByTimeout || event.type == NativeEvent::kTapDisabledByUserInput) {
    stop();
    return Verdict::pass;
  }
  double deadline = 0;
  {
    std::lock_guard guard(lock_);
    if (!running_ || !loop_) return Verdict::pass;
    deadline = deadline_;
    if (loop_->scheduler().now() >= deadline) return Verdict::pass;
  }
  if (services_.secureInput && services_.secureInput()) return Verdict::pass;
  if (event.integerValue(NativeEventField::sourceUserData) == NativeEvent::kInjectedTag) return Verdict::pass;
  if (event.type == NativeEvent::kKeyDown &&
      event.integerValue(NativeEventField::keyboardKeycode) == kEscapeKey &&
      (event.flags & kEmergencyMask) == kEmergencyMask) {
    stop();
    return Verdict::swallow;
  }
  const Point p{event.location.x - sourceBounds_.x, event.location.y - sourceBounds_.y};
  const Point d{double(event.integerValue(NativeEventField::mouseDeltaX)),
                double(event.integerValue(NativeEventField::mouseDeltaY))};
  return state_.remotePoint() ? handleRemote(event, d) : handleLocal(event, p, d);
}

InputTap::Verdict NativePointerHandoffCapture::handleLocal(const NativeEvent& event, Point p, Point d) {
  if (event.type != NativeEvent::kMouseMoved) return Verdict::pass;
  const auto result = state_.observe(p, d);
  if (result.kind() != PointerHandoffResult::Kind::remote) return Verdict::pass;
  if (!cursorOwnership_.takeRemote()) {
    stop();
    return Verdict::pass;
  }
  becameRemote_ = true;
  {
    // Without the grab the peer's input would also reach this machine.
    std::unique_lock guard(lock_);
    const bool swallowing = loop_ && loop_->setMode(InputTap::Mode::swallow);
    guard.unlock();
    if (!swallowing) {
      stop();
      return Verdict::pass;
    }
  }
  postMain([](NativePointerHandoffCapture& self) {
    if (self.onActivated) self.onActivated();
  });
  send(event, NativeEvent::kMouseMoved, result.point());
  return Verdict::swallow;
}

InputTap::Verdict NativePointerHandoffCapture::handleRemote(const NativeEvent& event, Point d) {
  if (!NativeInputCodec::isAcceptedType(event.type)) return Verdict::pass;
  if (!NativeInputCodec::isPointerMotionType(event.type)) {
    send(event, event.type, *state_.remotePoint());
    return Verdict::swallow;
  }
  const auto result = state_.moveRemote(d);
  switch (result.kind()) {
    case PointerHandoffResult::Kind::remote:
      send(event, event.type, result.point());
      break;
    case PointerHandoffResult::Kind::returned:
      returnPoint_ = result.point();
      cursorOwnership_.returnLocal(sourcePoint(result.point()), false);
      becameRemote_ = false;
      postMain([](NativePointerHandoffCapture& self) {
        if (self.onReturned) self.onReturned();
      });
      stop();
      break;
    case PointerHandoffResult::Kind::local:
      stop();
      break;
  }
  return Verdict::swallow;
}

void NativePointerHandoffCapture::send(const NativeEvent& event, std::uint32_t type, Point at) {
  const std::int64_t tag = event.integerValue(NativeEventField::sourceUserData);
  if (!NativeInputCodec::isAcceptedType(event.type) || tag == NativeEvent::kLocalTag ||
      tag == NativeEvent::kInjectedTag) {
    stop();
    return;
  }
  InputPacket packet = NativeInputCodec::fields(event);
  packet.type = type;
  packet.x = targetBounds_.x + at.x;
  packet.y = targetBounds_.y + at.y;
  if (onPacket) onPacket(packet);
}

void NativePointerHandoffCapture::restoreLocalCursorIfNeeded() {
  if (!becameRemote_) return;
  const Point point = returnPoint_.value_or(state_.localReturnPoint());
  cursorOwnership_.returnLocal(sourcePoint(point), false);
  becameRemote_ = false;
  returnPoint_.reset();
}

platform::NativePoint NativePointerHandoffCapture::sourcePoint(Point p) const {
  return {sourceBounds_.x + p.x, sourceBounds_.y + p.y};
}

void NativePointerHandoffCapture::postMain(std::function<void(NativePointerHandoffCapture&)> work) {
  services_.mainQueue.async([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

}  // namespace quandrel
