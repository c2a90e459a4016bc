#include "engine/input/keyboard_experiment.h"

#include <limits>

#include "engine/input/ordered_native_input.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

std::shared_ptr<KeyboardExperiment> KeyboardExperiment::make(Services services) {
  auto queue = services.makeQueue(std::string(kQueueLabel), QueuePriority::userInteractive);
  return adopt(std::shared_ptr<KeyboardExperiment>(new KeyboardExperiment(std::move(services), std::move(queue))));
}

KeyboardExperiment::KeyboardExperiment(Services services, std::unique_ptr<EngineQueue> queue)
    : Engine(std::move(queue), services.mainQueue), services_(std::move(services)) {}

void KeyboardExperiment::releaseOnQueue() {
  if (timer_) timer_->cancel();
  timer_.reset();
  session_ = 0;
}

void KeyboardExperiment::releaseOffQueue() {
  // Released on the main queue, where the capture lives.
  if (capture_) capture_->stop();
  capture_.reset();
}

void KeyboardExperiment::start(const Uuid& peer, const Uuid& id, std::function<void(bool)> completion) {
  async([peer, id, completion = std::move(completion)](KeyboardExperiment& self) mutable {
    if (self.target_) {
      self.postMain([completion = std::move(completion)](KeyboardExperiment&) { completion(false); });
      return;
    }
    self.target_ = peer;
    self.lease_ = id;
    self.sequence_ = 0;
    self.lastACK_ = self.now();
    self.deadline_ = self.now() + kSessionLifetime;
    const std::uint64_t session = ++self.sessions_;
    self.session_ = session;
    self.heartbeatTick();
    self.postMain([session, peer, id, completion = std::move(completion)](KeyboardExperiment& main) mutable {
      main.startCapture(session, peer, id, std::move(completion));
    });
  });
}

void KeyboardExperiment::startCapture(std::uint64_t session, const Uuid& peer, const Uuid& id,
                                      std::function<void(bool)> completion) {
  if (session_ != session) {
    completion(false);
    return;
  }
  auto capture = NativeKeyCapture::make({services_.capture, services_.permissions, scheduler(), mainQueue()});
  auto weak = weak_from_this();
  capture->onPacket = [weak, peer, id](const InputPacket& packet) {
    if (auto self = live(weak))
      self->async([peer, id, packet](KeyboardExperiment& experiment) {
        if (experiment.isCurrent(peer, id)) experiment.send("controlInput", packet);
      });
  };
  capture->onStopped = [weak, peer, id] {
    if (auto self = live(weak))
      self->async([peer, id](KeyboardExperiment& experiment) {
        if (experiment.isCurrent(peer, id)) experiment.finish();
      });
  };
  if (capture_) capture_->stop();
  capture_ = capture;
  captureSession_ = session;
  capture->start([weak, peer, id, completion = std::move(completion)](bool started) {
    if (!started) {
      if (auto self = live(weak))
        self->async([peer, id](KeyboardExperiment& experiment) {
          if (experiment.isCurrent(peer, id)) experiment.finish();
        });
    }
    completion(started);
  });
}

void KeyboardExperiment::heartbeatTick() {
  timer_.reset();
  if (!target_) return;
  const double time = now();
  if (time - lastACK_ >= kAcknowledgementTimeout || time >= deadline_) {
    finish();
    return;
  }
  send("controlHeartbeat", std::nullopt);
  if (target_) timer_ = after(kHeartbeatInterval, [](KeyboardExperiment& self) { self.heartbeatTick(); });
}

void KeyboardExperiment::send(std::string_view kind, std::optional<InputPacket> packet) {
  if (!target_ || !lease_ || sequence_ == std::numeric_limits<std::uint64_t>::max()) {
    finish();
    return;
  }
  auto message = OrderedNativeInput::message(kind, packet, *lease_, sequence_);
  if (!message) {
    finish();
    return;
  }
  services_.send(*target_, std::move(*message));
}

void KeyboardExperiment::acknowledged(const Uuid& peer, const Uuid& id) {
  async([peer, id](KeyboardExperiment& self) {
    if (self.isCurrent(peer, id)) self.lastACK_ = self.now();
  });
}

void KeyboardExperiment::disconnected(const Uuid& peer) {
  async([peer](KeyboardExperiment& self) {
    if (self.target_ == peer) self.finish();
  });
}

void KeyboardExperiment::stop() {
  async([](KeyboardExperiment& self) { self.finish(); });
}

void KeyboardExperiment::finish() {
  if (!target_ || !lease_) return;
  const Uuid peer = *target_;
  const Uuid lease = *lease_;
  target_.reset();
  lease_.reset();
  const std::uint64_t session = session_.exchange(0);
  if (timer_) timer_->cancel();
  timer_.reset();
  postMain([session](KeyboardExperiment& self) {
    if (self.capture_ && self.captureSession_ == session) {
      self.capture_->stop();
      self.capture_.reset();
    }
  });
  services_.send(peer, WireMessage(WireCommand::controlEnd, std::nullopt, std::nullopt, std::nullopt, lease));
  postMain([](KeyboardExperiment& self) {
    if (self.onStopped) self.onStopped();
  });
}

}  // namespace quandrel
