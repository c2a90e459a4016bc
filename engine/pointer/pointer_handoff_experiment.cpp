#include "engine/pointer/pointer_handoff_experiment.h"

#include <cmath>
#include <limits>

#include "engine/input/ordered_native_input.h"
#include "engine/pointer/control_message_kinds.h"
#include "engine/wire/records/native_input_codec.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {
using control_message_kinds::kHeartbeat;
using control_message_kinds::kInput;
}  // namespace

std::shared_ptr<PointerHandoffExperiment> PointerHandoffExperiment::make(Services services) {
  auto queue = services.makeQueue(std::string(kQueueLabel), QueuePriority::userInteractive);
  return adopt(
      std::shared_ptr<PointerHandoffExperiment>(new PointerHandoffExperiment(std::move(services), std::move(queue))));
}

PointerHandoffExperiment::PointerHandoffExperiment(Services services, std::unique_ptr<EngineQueue> queue)
    : Engine(std::move(queue), services.mainQueue), services_(std::move(services)) {}

void PointerHandoffExperiment::releaseOnQueue() {
  if (timer_) timer_->cancel();
  if (motionTimer_) motionTimer_->cancel();
  timer_.reset();
  motionTimer_.reset();
  session_ = 0;
  if (capture_) capture_->stop();
  capture_.reset();
}

void PointerHandoffExperiment::start(const Uuid& peer, const Uuid& id, HandoffEdge edge, const DisplayPacket& source,
                                     const DisplayPacket& target, std::optional<double> duration,
                                     std::function<void(bool)> completion) {
  async([=, completion = std::move(completion)](PointerHandoffExperiment& self) mutable {
    auto refuse = [&] {
      self.postMain([completion = std::move(completion)](PointerHandoffExperiment&) { completion(false); });
    };
    if (self.target_) return refuse();
    auto capture = NativePointerHandoffCapture::make(self.services_.capture, edge, source, target, duration);
    if (!capture) return refuse();
    self.arm(peer, id, capture, duration);
    const std::uint64_t session = self.session_;
    self.postMain([session, peer, id, capture, completion = std::move(completion)](
                      PointerHandoffExperiment& main) mutable {
      main.startCapture(session, peer, id, std::move(capture), std::move(completion));
    });
  });
}

void PointerHandoffExperiment::arm(const Uuid& peer, const Uuid& id,
                                   std::shared_ptr<NativePointerHandoffCapture> capture,
                                   std::optional<double> duration) {
  target_ = peer;
  lease_ = id;
  sequence_ = 0;
  latestMotion_.reset();
  lastACK_ = now();
  const bool bounded = duration && std::isfinite(*duration) && *duration >= 0;
  deadline_ = bounded ? now() + *duration : std::numeric_limits<double>::max();
  capture_ = std::move(capture);
  wire(*capture_, peer, id);
  session_ = ++sessions_;
  tick();
}

void PointerHandoffExperiment::wire(NativePointerHandoffCapture& capture, const Uuid& peer, const Uuid& id) {
  auto weak = weak_from_this();
  capture.onActivated = [weak] {
    if (auto self = live(weak); self && self->onActivated) self->onActivated();
  };
  capture.onReturned = [weak] {
    if (auto self = live(weak); self && self->onReturned) self->onReturned();
  };
  // Called on the capture's loop thread: only posts.
  capture.onPacket = [weak, peer, id](const InputPacket& packet) {
    if (auto self = live(weak))
      self->async([peer, id, packet](PointerHandoffExperiment& session) {
        if (session.isCurrent(peer, id)) session.enqueue(packet);
      });
  };
  // A capture that outlives its session cannot end a later one.
  capture.onStopped = [weak, peer, id] {
    if (auto self = live(weak))
      self->async([peer, id](PointerHandoffExperiment& session) {
        if (session.isCurrent(peer, id)) session.finish();
      });
  };
}

void PointerHandoffExperiment::startCapture(std::uint64_t session, const Uuid& peer, const Uuid& id,
                                            std::shared_ptr<NativePointerHandoffCapture> capture,
                                            std::function<void(bool)> completion) {
  if (session_ != session) {
    completion(false);
    return;
  }
  auto weak = weak_from_this();
  capture->start([weak, peer, id, completion = std::move(completion)](bool running) {
    if (!running) {
      if (auto self = live(weak))
        self->async([peer, id](PointerHandoffExperiment& experiment) {
          if (experiment.isCurrent(peer, id)) experiment.finish();
        });
    }
    completion(running);
  });
}

void PointerHandoffExperiment::tick() {
  timer_.reset();
  if (!target_) return;
  const double time = now();
  if (time - lastACK_ >= kAcknowledgementTimeout || time >= deadline_) {
    finish();
    return;
  }
  if (latestMotion_) flushMotion();
  send(kHeartbeat, std::nullopt);
  if (target_) timer_ = after(kHeartbeatInterval, [](PointerHandoffExperiment& self) { self.tick(); });
}

void PointerHandoffExperiment::enqueue(const InputPacket& packet) {
  if (NativeInputCodec::isPointerMotionType(packet.type)) {
    latestMotion_ = packet;
    if (!motionTimer_) {
      motionTimer_ = after(kMotionDelay, [](PointerHandoffExperiment& self) {
        self.motionTimer_.reset();
        self.flushMotion();
      });
    }
    return;
  }
  flushMotion();
  if (target_) send(kInput, packet);
}

void PointerHandoffExperiment::flushMotion() {
  if (!latestMotion_) return;
  InputPacket motion = std::move(*latestMotion_);
  latestMotion_.reset();
  send(kInput, motion);
}

void PointerHandoffExperiment::send(std::string_view kind, std::optional<InputPacket> packet) {
  if (!target_ || !lease_ || sequence_ == std::numeric_limits<std::uint64_t>::max()) {
    finish();
    return;
  }
  // Refuses above all a captured event that fails validation: the session ends.
  auto message = OrderedNativeInput::message(kind, packet, *lease_, sequence_);
  if (!message) {
    finish();
    return;
  }
  services_.send(*target_, std::move(*message));
}

void PointerHandoffExperiment::acknowledged(const Uuid& peer, const Uuid& id) {
  async([peer, id](PointerHandoffExperiment& self) {
    if (self.isCurrent(peer, id)) self.lastACK_ = self.now();
  });
}

void PointerHandoffExperiment::disconnected(const Uuid& peer) {
  async([peer](PointerHandoffExperiment& self) {
    if (self.target_ == peer) self.finish();
  });
}

void PointerHandoffExperiment::stop() {
  async([](PointerHandoffExperiment& self) { self.finish(); });
}

void PointerHandoffExperiment::finish() {
  if (!target_ || !lease_) return;
  const Uuid peer = *target_;
  const Uuid lease = *lease_;
  target_.reset();
  lease_.reset();
  session_ = 0;
  if (timer_) timer_->cancel();
  if (motionTimer_) motionTimer_->cancel();
  timer_.reset();
  motionTimer_.reset();
  latestMotion_.reset();
  // The capture gives the cursor back itself when the pointer was on the peer.
  if (auto capture = std::move(capture_)) capture->stop();
  services_.send(peer, WireMessage(WireCommand::controlEnd, std::nullopt, std::nullopt, std::nullopt, lease));
  postMain([](PointerHandoffExperiment& self) {
    if (self.onStopped) self.onStopped();
  });
}

}  // namespace quandrel
