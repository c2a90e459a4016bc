#include "engine/transport/shared_network_path_observer.h"

#include <cassert>
#include <string>
#include <utility>

#include "runtime/logger.h"

namespace quandrel {

namespace {

const Logger& networkPathLogger() {
  static const Logger* const instance = new Logger("network-path");
  return *instance;
}

}  // namespace

SharedNetworkPathObserver::Subscription::~Subscription() {
  gate_.close();
  if (auto observer = observer_.lock()) observer->unsubscribe(token_);
}

std::shared_ptr<SharedNetworkPathObserver> SharedNetworkPathObserver::create(Executor& queue,
                                                                             platform::Platform& platform) {
  return std::shared_ptr<SharedNetworkPathObserver>(
      new SharedNetworkPathObserver(queue, platform.createNetworkPath(queue)));
}

SharedNetworkPathObserver::SharedNetworkPathObserver(Executor& queue, platform::Created<platform::NetworkPath> path)
    : queue_(queue) {
  if (path) {
    path_ = std::move(*path);
  } else {
    networkPathLogger().error("No network path service ({}); path changes go unnoticed", {pub(path.error().reason)});
  }
}

SharedNetworkPathObserver::~SharedNetworkPathObserver() = default;

std::unique_ptr<SharedNetworkPathObserver::Subscription> SharedNetworkPathObserver::subscribe(Executor& queue,
                                                                                            Handler handler) {
  const Uuid token = Uuid::random();
  platform::CallbackGate gate(queue);
  queue_.async([weak = weak_from_this(), token, gate, handler = std::move(handler)]() mutable {
    if (auto self = weak.lock()) self->subscribeStep(token, std::move(gate), std::move(handler));
  });
  return std::unique_ptr<Subscription>(new Subscription(weak_from_this(), token, std::move(gate)));
}

void SharedNetworkPathObserver::unsubscribe(const Uuid& token) {
  queue_.async([weak = weak_from_this(), token] {
    if (auto self = weak.lock()) self->unsubscribeStep(token);
  });
}

std::vector<LocalIPv4Interface> SharedNetworkPathObserver::localInterfaces() const {
  std::lock_guard lock(interfacesMutex_);
  return interfaces_;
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

std::vector<LocalIPv4Interface> SharedNetworkPathObserver::localInterfaces(const platform::NetworkPathUpdate& update) {
  std::vector<LocalIPv4Interface> found;
  for (const auto& interface : update.availableInterfaces) {
    for (const auto& octets : interface.ipv4Addresses) {
      found.push_back(LocalIPv4Interface{interface.name, IPv4Address{octets}, interface.carriesIPv4DefaultRoute,
                                         interface.isPhysical});
    }
  }
  return found;
}

void SharedNetworkPathObserver::subscribeStep(const Uuid& token, platform::CallbackGate gate, Handler handler) {
  assert(queue_.isCurrent());
  auto [entry, added] =
      listeners_.insert_or_assign(token, Listener{std::move(gate), std::make_shared<const Handler>(std::move(handler))});
  const Listener& listener = entry->second;
  if (last_) listener.gate.post([handler = listener.handler, snapshot = *last_] { (*handler)(snapshot); });
  if (!watch_) startWatch();
}

void SharedNetworkPathObserver::unsubscribeStep(const Uuid& token) {
  assert(queue_.isCurrent());
  listeners_.erase(token);
  if (!listeners_.empty()) return;
  watch_.reset();
  last_.reset();
  ++generation_;
}

void SharedNetworkPathObserver::deliveryStep(std::uint64_t generation, const platform::NetworkPathUpdate& update) {
  assert(queue_.isCurrent());
  if (generation != generation_) return;  // from a watch stopped since
  {
    // Addresses may change while the snapshot stays the same.
    std::lock_guard lock(interfacesMutex_);
    interfaces_ = localInterfaces(update);
  }
  const NetworkPathSnapshot reduced = snapshot(update);
  if (last_ == reduced) return;
  last_ = reduced;
  for (const auto& [token, listener] : listeners_)
    listener.gate.post([handler = listener.handler, reduced] { (*handler)(reduced); });
}

void SharedNetworkPathObserver::startWatch() {
  if (!path_) return;
  // Reports arrive on this queue; they hold the observer weakly, so a report
  // still posted when it goes finds nothing to do.
  auto report = [weak = weak_from_this(), generation = generation_](const platform::NetworkPathUpdate& update) {
    if (auto self = weak.lock()) self->deliveryStep(generation, update);
  };
  auto watch = path_->watch(std::move(report));
  if (!watch) {
    networkPathLogger().error("The network path watch did not start ({}); path changes go unnoticed",
                   {pub(watch.error().reason)});
    return;
  }
  watch_ = std::move(*watch);
}

}  // namespace quandrel
