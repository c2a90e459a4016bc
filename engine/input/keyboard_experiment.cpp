#include "engine/input/keyboard_experiment.h"

namespace quandrel {

std::shared_ptr<KeyboardExperiment> KeyboardExperiment::make(Services services) {
  auto queue = services.makeQueue(std::string(kQueueLabel), QueuePriority::userInteractive);
  return adopt(std::shared_ptr<KeyboardExperiment>(new KeyboardExperiment(std::move(services), std::move(queue))));
}

KeyboardExperiment::KeyboardExperiment(Services services, std::unique_ptr<EngineQueue> queue)
    : Engine(std::move(queue), services.mainQueue),
      services_(std::move(services)),
      control_({
          .send = services_.send,
          .now = [this] { return now(); },
          .after = [this](double seconds, std::function<void()> fn) {
            return after(seconds, [fn = std::move(fn)](KeyboardExperiment&) { fn(); });
          },
          .beforeHeartbeat = nullptr,
          .ending = [this](std::uint64_t session) { ended(session); },
      }) {}

void KeyboardExperiment::releaseOnQueue() { control_.cancel(); }

void KeyboardExperiment::releaseOffQueue() {
  // Released on the main queue, where the capture lives.
  if (capture_) capture_->stop();
  capture_.reset();
}

void KeyboardExperiment::start(const Uuid& peer, const Uuid& id, std::function<void(bool)> completion) {
  async([peer, id, completion = std::move(completion)](KeyboardExperiment& self) mutable {
    const std::uint64_t session = self.control_.begin(peer, id, kSessionLifetime);
    if (session == 0) {
      self.postMain([completion = std::move(completion)](KeyboardExperiment&) { completion(false); });
      return;
    }
    self.postMain([session, peer, id, completion = std::move(completion)](KeyboardExperiment& main) mutable {
      main.startCapture(session, peer, id, std::move(completion));
    });
  });
}

void KeyboardExperiment::startCapture(std::uint64_t session, const Uuid& peer, const Uuid& id,
                                      std::function<void(bool)> completion) {
  if (control_.number() != session) {
    completion(false);
    return;
  }
  auto capture = NativeKeyCapture::make({services_.capture, services_.permissions, scheduler(), mainQueue()});
  auto weak = weak_from_this();
  capture->onPacket = [weak, peer, id](const InputPacket& packet) {
    if (auto self = live(weak))
      self->async([peer, id, packet](KeyboardExperiment& experiment) {
        if (experiment.control_.isCurrent(peer, id)) experiment.control_.sendInput(packet);
      });
  };
  capture->onStopped = [weak, peer, id] {
    if (auto self = live(weak))
      self->async([peer, id](KeyboardExperiment& experiment) {
        if (experiment.control_.isCurrent(peer, id)) experiment.control_.finish();
      });
  };
  if (capture_) capture_->stop();
  capture_ = capture;
  captureSession_ = session;
  capture->start([weak, peer, id, completion = std::move(completion)](bool started) {
    if (!started) {
      if (auto self = live(weak))
        self->async([peer, id](KeyboardExperiment& experiment) {
          if (experiment.control_.isCurrent(peer, id)) experiment.control_.finish();
        });
    }
    completion(started);
  });
}

void KeyboardExperiment::acknowledged(const Uuid& peer, const Uuid& id) {
  async([peer, id](KeyboardExperiment& self) { self.control_.acknowledged(peer, id); });
}

void KeyboardExperiment::disconnected(const Uuid& peer) {
  async([peer](KeyboardExperiment& self) {
    if (self.control_.isWith(peer)) self.control_.finish();
  });
}

void KeyboardExperiment::stop() {
  async([](KeyboardExperiment& self) { self.control_.finish(); });
}

// The session's own capture stops on the main queue, then the owner hears
// of the end.
void KeyboardExperiment::ended(std::uint64_t session) {
  postMain([session](KeyboardExperiment& self) {
    if (self.capture_ && self.captureSession_ == session) {
      self.capture_->stop();
      self.capture_.reset();
    }
  });
  postMain([](KeyboardExperiment& self) {
    if (self.onStopped) self.onStopped();
  });
}

}  // namespace quandrel
