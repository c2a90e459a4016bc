#include "engine/transport/shared_network_path_observer.h"

#include <cassert>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/logger.h"
#include "runtime/serial_queue.h"

namespace quandrel {

namespace {

const Logger& logger() {
  static const Logger* const instance = new Logger("network-path");
  return *instance;
}

std::mutex& platformFactoryMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

SharedNetworkPathObserver::MonitorFactory& platformFactory() {
  static auto* const factory = new SharedNetworkPathObserver::MonitorFactory();
  return *factory;
}

}  // namespace

SharedNetworkPathObserver& SharedNetworkPathObserver::shared() {
  // Never destroyed: the process-wide observer, its queue and its monitor live
  // until the process ends, so nothing races their teardown at exit.
  static SerialQueue* const queue = new SerialQueue(std::string(kQueueLabel));
  static std::shared_ptr<SharedNetworkPathObserver>* const observer = new std::shared_ptr<SharedNetworkPathObserver>(
      create(*queue, []() -> std::unique_ptr<platform::NetworkPath> {
        MonitorFactory factory;
        {
          std::lock_guard lock(platformFactoryMutex());
          factory = platformFactory();
        }
        return factory ? factory() : nullptr;
      }));
  return **observer;
}

void SharedNetworkPathObserver::setPlatformFactory(MonitorFactory factory) {
  std::lock_guard lock(platformFactoryMutex());
  platformFactory() = std::move(factory);
}

std::shared_ptr<SharedNetworkPathObserver> SharedNetworkPathObserver::create(Executor& queue, MonitorFactory factory) {
  return std::shared_ptr<SharedNetworkPathObserver>(new SharedNetworkPathObserver(queue, std::move(factory)));
}

SharedNetworkPathObserver::SharedNetworkPathObserver(Executor& queue, MonitorFactory factory)
    : queue_(queue), factory_(std::move(factory)) {}

SharedNetworkPathObserver::~SharedNetworkPathObserver() {
  if (monitor_) monitor_->stop();
}

void SharedNetworkPathObserver::subscribe(const Uuid& token, Executor& queue, Handler handler) {
  queue_.async([weak = weak_from_this(), token, &queue, handler = std::move(handler)]() mutable {
    if (auto self = weak.lock()) self->subscribeStep(token, queue, std::move(handler));
  });
}

void SharedNetworkPathObserver::unsubscribe(const Uuid& token) {
  queue_.async([weak = weak_from_this(), token] {
    if (auto self = weak.lock()) self->unsubscribeStep(token);
  });
}

NetworkPathSnapshot SharedNetworkPathObserver::snapshot(const platform::NetworkPathUpdate& update) {
  NetworkPathSnapshot result;
  for (const auto& interface : update.availableInterfaces) {
    result.available.insert(interface.name);
    if (update.usesInterfaceType(interface.type)) result.used.insert(interface.name);
  }
  result.satisfied = update.status == platform::NetworkPathUpdate::Status::satisfied;
  return result;
}

void SharedNetworkPathObserver::subscribeStep(const Uuid& token, Executor& queue, Handler handler) {
  assert(queue_.isCurrent());
  Listener& listener = listeners_[token];
  listener = Listener{&queue, std::make_shared<const Handler>(std::move(handler))};
  if (last_) queue.async([handler = listener.handler, snapshot = *last_] { (*handler)(snapshot); });
  if (!monitor_) startMonitor();
}

void SharedNetworkPathObserver::unsubscribeStep(const Uuid& token) {
  assert(queue_.isCurrent());
  listeners_.erase(token);
  if (!listeners_.empty()) return;
  stopMonitor();
  last_.reset();
  ++generation_;
}

void SharedNetworkPathObserver::deliveryStep(std::uint64_t generation, const NetworkPathSnapshot& snapshot) {
  assert(queue_.isCurrent());
  if (generation != generation_) return;  // from a monitor stopped since
  if (last_ == snapshot) return;
  last_ = snapshot;
  for (const auto& [token, listener] : listeners_)
    listener.queue->async([handler = listener.handler, snapshot] { (*handler)(snapshot); });
}

void SharedNetworkPathObserver::startMonitor() {
  std::unique_ptr<platform::NetworkPath> monitor = factory_ ? factory_() : nullptr;
  if (!monitor) {
    logger().error("No network path monitor on this platform; path changes go unnoticed");
    return;
  }
  // The callback runs on the monitor's own thread. It keeps neither the
  // observer nor a strong reference alive there (so the observer is never
  // destroyed on that thread) and only posts the delivery step, which checks
  // that the observer and this monitor run are still current.
  Executor* queue = &queue_;
  auto emit = [queue, weak = weak_from_this(), generation = generation_](const platform::NetworkPathUpdate& update) {
    queue->async([weak, generation, reduced = snapshot(update)] {
      if (auto self = weak.lock()) self->deliveryStep(generation, reduced);
    });
  };
  if (!monitor->start(std::move(emit))) {
    logger().error("The network path monitor did not start; path changes go unnoticed");
    return;
  }
  monitor_ = std::move(monitor);
}

void SharedNetworkPathObserver::stopMonitor() {
  if (!monitor_) return;
  monitor_->stop();
  monitor_.reset();
}

}  // namespace quandrel
