#include "engine/pointer/pointer_handoff_experiment.h"

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

std::shared_ptr<PointerHandoffExperiment> PointerHandoffExperiment::make(Services services) {
  auto queue = services.makeQueue(std::string(kQueueLabel), QueuePriority::userInteractive);
  return adopt(
      std::shared_ptr<PointerHandoffExperiment>(new PointerHandoffExperiment(std::move(services), std::move(queue))));
}

PointerHandoffExperiment::PointerHandoffExperiment(Services services, std::unique_ptr<EngineQueue> queue)
    : Engine(std::move(queue), services.mainQueue),
      services_(std::move(services)),
      control_({
          .send = services_.send,
          .now = [this] { return now(); },
          .after = [this](double seconds, std::function<void()> fn) {
            return after(seconds, [fn = std::move(fn)](PointerHandoffExperiment&) { fn(); });
          },
          // Pending motion leaves before the heartbeat.
          .beforeHeartbeat = [this] { flushMotion(); },
          .ending = [this](std::uint64_t) { ended(); },
      }) {}

void PointerHandoffExperiment::releaseOnQueue() {
  control_.cancel();
  if (motionTimer_) motionTimer_->cancel();
  motionTimer_.reset();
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
    if (self.control_.isRunning()) return refuse();
    auto capture = NativePointerHandoffCapture::make(self.services_.capture, edge, source, target, duration);
    if (!capture) return refuse();
    const std::uint64_t session = self.arm(peer, id, capture, duration);
    self.postMain([session, peer, id, capture, completion = std::move(completion)](
                      PointerHandoffExperiment& main) mutable {
      main.startCapture(session, peer, id, std::move(capture), std::move(completion));
    });
  });
}

std::uint64_t PointerHandoffExperiment::arm(const Uuid& peer, const Uuid& id,
                                            std::shared_ptr<NativePointerHandoffCapture> capture,
                                            std::optional<double> duration) {
  latestMotion_.reset();
  capture_ = std::move(capture);
  wire(*capture_, peer, id);
  return control_.begin(peer, id, duration);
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
        if (session.control_.isCurrent(peer, id)) session.enqueue(packet);
      });
  };
  // A capture that outlives its session cannot end a later one.
  capture.onStopped = [weak, peer, id] {
    if (auto self = live(weak))
      self->async([peer, id](PointerHandoffExperiment& session) {
        if (session.control_.isCurrent(peer, id)) session.control_.finish();
      });
  };
}

void PointerHandoffExperiment::startCapture(std::uint64_t session, const Uuid& peer, const Uuid& id,
                                            std::shared_ptr<NativePointerHandoffCapture> capture,
                                            std::function<void(bool)> completion) {
  if (control_.number() != session) {
    completion(false);
    return;
  }
  auto weak = weak_from_this();
  capture->start([weak, peer, id, completion = std::move(completion)](bool running) {
    if (!running) {
      if (auto self = live(weak))
        self->async([peer, id](PointerHandoffExperiment& experiment) {
          if (experiment.control_.isCurrent(peer, id)) experiment.control_.finish();
        });
    }
    completion(running);
  });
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
  control_.sendInput(packet);
}

void PointerHandoffExperiment::flushMotion() {
  if (!latestMotion_) return;
  InputPacket motion = std::move(*latestMotion_);
  latestMotion_.reset();
  control_.sendInput(motion);
}

void PointerHandoffExperiment::acknowledged(const Uuid& peer, const Uuid& id) {
  async([peer, id](PointerHandoffExperiment& self) { self.control_.acknowledged(peer, id); });
}

void PointerHandoffExperiment::disconnected(const Uuid& peer) {
  async([peer](PointerHandoffExperiment& self) {
    if (self.control_.isWith(peer)) self.control_.finish();
  });
}

void PointerHandoffExperiment::stop() {
  async([](PointerHandoffExperiment& self) { self.control_.finish(); });
}

// The session ended: what served it goes before its "controlEnd". The
// capture gives the cursor back itself when the pointer was on the peer.
void PointerHandoffExperiment::ended() {
  if (motionTimer_) motionTimer_->cancel();
  motionTimer_.reset();
  latestMotion_.reset();
  if (auto capture = std::move(capture_)) capture->stop();
  postMain([](PointerHandoffExperiment& self) {
    if (self.onStopped) self.onStopped();
  });
}

}  // namespace quandrel
