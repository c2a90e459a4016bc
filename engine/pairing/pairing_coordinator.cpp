#include "engine/pairing/pairing_coordinator.h"

#include <thread>
#include <utility>

#include "engine/pairing/pairing_session.h"
#include "engine/pairing/pairing_socket.h"
#include "engine/pairing/secret_text.h"
#include "engine/transport/local_ipv4_interface.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace quandrel {

std::shared_ptr<PairingCoordinator> PairingCoordinator::make(std::shared_ptr<const DeviceIdentity> identity,
                                                             std::string name, std::uint16_t port, bool loopbackOnly,
                                                             Services services) {
  std::shared_ptr<PairingCoordinator> coordinator(
      new PairingCoordinator(std::move(identity), std::move(name), port, loopbackOnly, std::move(services)));
  // The owner's handle is separate from the references handlers take, so that
  // letting go of it releases the coordinator at once.
  PairingCoordinator* raw = coordinator.get();
  return std::shared_ptr<PairingCoordinator>(raw,
                                             [coordinator = std::move(coordinator)](PairingCoordinator* owned) mutable {
                                               owned->shutdown();
                                               coordinator.reset();
                                             });
}

std::shared_ptr<PairingCoordinator> PairingCoordinator::live(const std::weak_ptr<PairingCoordinator>& weak) {
  auto coordinator = weak.lock();
  if (coordinator && coordinator->released_.load(std::memory_order_acquire)) return nullptr;
  return coordinator;
}

void PairingCoordinator::shutdown() {
  if (released_.load(std::memory_order_acquire)) return;
  if (queue_->isCurrent()) {
    release();
  } else {
    queue_->sync([this] { release(); });
  }
}

PairingCoordinator::PairingCoordinator(std::shared_ptr<const DeviceIdentity> identity, std::string name,
                                       std::uint16_t port, bool loopbackOnly, Services services)
    : queue_(std::make_shared<SerialQueue>(std::string(kQueueLabel))),
      mainQueue_(services.mainQueue),
      wallClock_(services.wallClock ? std::move(services.wallClock) : [] { return Date::now(); }),
      localAddresses_([lookup = std::move(services.localInterfaces)] {
        // The same choice as the card the identity makes.
        return lookup ? announcedIPv4Hosts(lookup(), ConnectionCard::kMaximumHosts) : std::vector<std::string>();
      }),
      systemVersion_(services.hostInfo != nullptr ? systemVersionText(*services.hostInfo) : std::string()),
      identity_(std::move(identity)),
      name_(graphemePrefix(name, kMaximumNameCharacters)),
      port_(port),
      loopback_(loopbackOnly) {
  if (services.scheduler) {
    scheduler_ = services.scheduler;
  } else {
    ownScheduler_ = std::make_unique<QueueScheduler>(*queue_);
    scheduler_ = ownScheduler_.get();
  }
  if (services.discovery) {
    auto made = services.discovery(*queue_);
    if (made) {
      discovery_ = std::move(*made);
    } else {
      logger_.error("No service discovery ({}); pairing neither advertises nor browses", {pub(made.error().reason)});
    }
  }
}

PairingCoordinator::~PairingCoordinator() {
  shutdown();
  // A queue cannot join its own thread: when the last reference goes on the
  // pairing queue itself, the queue is torn down on a helper thread.
  if (queue_->isCurrent()) std::thread([queue = std::move(queue_)]() mutable { queue.reset(); }).detach();
}

void PairingCoordinator::release() {
  assertOnQueue();
  released_.store(true, std::memory_order_release);
  if (active_) {
    active_->connection->cancel();
    if (active_->timeout) active_->timeout->cancel();
    active_.reset();
  }
  if (expiry_) expiry_->cancel();
  expiry_.reset();
  if (listener_) listener_->cancel();
  listener_.reset();
  advertisement_.reset();
  browser_.reset();
  window_.close();
}

// ---- queue hops ----

void PairingCoordinator::async(std::function<void(PairingCoordinator&)> work) {
  queue_->async([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = live(weak)) work(*self);
  });
}

std::shared_ptr<WorkItem> PairingCoordinator::after(double seconds, std::function<void(PairingCoordinator&)> work) {
  // Timer functions may run on any thread: each hops to the pairing queue.
  return scheduler_->after(seconds, [weak = weak_from_this(), work = std::move(work)] {
    if (auto self = live(weak)) self->async(work);
  });
}

void PairingCoordinator::post(std::function<void(PairingCoordinator&)> callback) {
  mainQueue_.async([weak = weak_from_this(), callback = std::move(callback)] {
    if (auto self = live(weak)) callback(*self);
  });
}

void PairingCoordinator::report(PairingStatus status) {
  post([text = std::string(rawValue(status))](PairingCoordinator& self) {
    if (self.onStatus) self.onStatus(text);
  });
}

void PairingCoordinator::postPIN(std::optional<std::string> pin) {
  post([pin = std::move(pin)](PairingCoordinator& self) mutable {
    if (self.onPIN) self.onPIN(pin);
    if (pin) wipe(*pin);
  });
}

void PairingCoordinator::sync() {
  queue_->sync([] {});
}

int PairingCoordinator::windowAttempts() {
  int attempts = 0;
  queue_->sync([&] { attempts = window_.attempts; });
  return attempts;
}

// ---- public operations ----

void PairingCoordinator::start() {
  async([](PairingCoordinator& self) { self.startOnQueue(); });
}

void PairingCoordinator::stop() {
  async([](PairingCoordinator& self) { self.stopOnQueue(); });
}

void PairingCoordinator::setName(std::string name) {
  async([name = graphemePrefix(name, kMaximumNameCharacters)](PairingCoordinator& self) {
    self.name_ = name;
    self.updateAdvertisement();
  });
}

void PairingCoordinator::begin(std::optional<PairingRole> role) {
  async([role](PairingCoordinator& self) { self.beginOnQueue(role); });
}

void PairingCoordinator::end() {
  async([](PairingCoordinator& self) { self.endOnQueue(); });
}

void PairingCoordinator::pair(net::Endpoint endpoint, std::optional<Uuid> expected, std::string pin) {
  async([endpoint, expected, pin = std::move(pin)](PairingCoordinator& self) mutable {
    self.pairOnQueue(endpoint, expected, std::move(pin));
    wipe(pin);
  });
}

void PairingCoordinator::cancelRequest() {
  async([](PairingCoordinator& self) {
    self.cancelActive();
    self.report(PairingStatus::cancelled);
  });
}

// ---- work on the queue ----

void PairingCoordinator::startOnQueue() {
  assertOnQueue();
  if (running_) return;
  running_ = true;
  NetworkError error;
  auto listener = PairingListener::open(*queue_, port_, loopback_, &error);
  if (!listener) {
    logger_.error("Pairing listener on port {} could not be created: {}", {pub(port_), pub(error.description)});
    report(PairingStatus::portUnavailable);
    return;
  }
  listener_ = listener;
  updateAdvertisement();
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  std::weak_ptr<PairingListener> weakListener = listener;
  listener->start(
      [weak, weakListener](const ConnectionState& state) {
        auto self = live(weak);
        auto current = weakListener.lock();
        if (self && current) self->listenerState(current, state);
      },
      [weak](std::shared_ptr<PairingConnection> connection) {
        if (auto self = live(weak)) {
          self->admit(std::move(connection));
        } else {
          connection->cancel();
        }
      });
  if (loopback_) {
    post([](PairingCoordinator& self) {
      if (self.onNetworkAccess) self.onNetworkAccess(true);
    });
    return;
  }
  startBrowsing();
}

void PairingCoordinator::stopOnQueue() {
  assertOnQueue();
  endOnQueue();
  running_ = false;
  if (listener_) listener_->cancel();
  listener_.reset();
  advertisement_.reset();
  if (browser_) {
    browser_.reset();
    // What a cancelled browse tells: nothing is known about access any more.
    post([](PairingCoordinator& self) {
      if (self.onNetworkAccess) self.onNetworkAccess(std::nullopt);
    });
  }
}

void PairingCoordinator::listenerState(const std::shared_ptr<PairingListener>& listener, const ConnectionState& state) {
  if (listener != listener_) return;
  if (state.phase == ConnectionState::Phase::ready) {
    post([port = listener->port()](PairingCoordinator& self) {
      if (self.onListening) self.onListening(port);
    });
  } else if (state.phase == ConnectionState::Phase::failed) {
    logger_.error("Pairing listener failed: {}", {pub(state.error ? state.error->description : std::string())});
    report(PairingStatus::listenerUnavailable);
  }
}

void PairingCoordinator::updateAdvertisement() {
  assertOnQueue();
  if (loopback_ || !listener_ || !discovery_) return;
  platform::TxtRecord txt = txtRecord(name_, acceptingPairing_, systemVersion_);
  if (advertisement_) {
    advertisement_->updateTxt(std::move(txt));
  } else {
    advertisement_ = discovery_->publish(kServiceType, identity_->id().toString(), listener_->port(), std::move(txt));
  }
}

void PairingCoordinator::beginOnQueue(std::optional<PairingRole> role) {
  assertOnQueue();
  cancelActive();
  if (expiry_) expiry_->cancel();
  expiry_.reset();
  ++expiryGeneration_;
  pairingRole_ = role;
  std::string pin = PINKeyExchange::randomPIN();
  std::string shown = pin;
  if (!window_.open(std::move(pin), scheduler_->now())) {
    wipe(shown);
    acceptingPairing_ = false;
    updateAdvertisement();
    postPIN(std::nullopt);
    report(PairingStatus::rateLimited);
    return;
  }
  acceptingPairing_ = true;
  updateAdvertisement();
  postPIN(std::move(shown));
  report(PairingStatus::chooseMac);
  expiry_ =
      after(kWindowLifetime, [generation = expiryGeneration_](PairingCoordinator& self) { self.expire(generation); });
}

void PairingCoordinator::expire(std::uint64_t generation) {
  if (generation != expiryGeneration_ || !expiry_) return;
  expiry_.reset();
  window_.close();
  cancelActive();
  acceptingPairing_ = false;
  updateAdvertisement();
  postPIN(std::nullopt);
  report(PairingStatus::expired);
}

void PairingCoordinator::endOnQueue() {
  assertOnQueue();
  closeWindow();
}

void PairingCoordinator::closeWindow() {
  window_.close();
  if (expiry_) expiry_->cancel();
  expiry_.reset();
  ++expiryGeneration_;
  cancelActive();
  acceptingPairing_ = false;
  updateAdvertisement();
  postPIN(std::nullopt);
}

void PairingCoordinator::pairOnQueue(net::Endpoint endpoint, std::optional<Uuid> expected, std::string pin) {
  if (!running_ || active_ || !PINKeyExchange::validPIN(pin)) {
    report(PairingStatus::invalidPIN);
    return;
  }
  auto connection = PairingConnection::outgoing(*queue_, endpoint);
  auto session = std::make_shared<Session>(std::move(connection), true, std::move(pin), expected, pairingRole_);
  active_ = session;
  report(PairingStatus::pairing);
  run(session);
}

void PairingCoordinator::admit(std::shared_ptr<PairingConnection> connection) {
  assertOnQueue();
  if (active_) {
    connection->cancel();
    return;
  }
  std::string pin;
  try {
    pin = window_.reserveAttempt(scheduler_->now());
  } catch (const Error<PairingError>&) {
    connection->cancel();
    return;
  }
  auto session = std::make_shared<Session>(std::move(connection), false, std::move(pin), std::nullopt, pairingRole_);
  wipe(pin);
  active_ = session;
  run(session);
}

void PairingCoordinator::cancelActive() {
  assertOnQueue();
  if (active_) {
    std::shared_ptr<Session> session = std::move(active_);
    active_.reset();
    session->connection->setStateHandler(nullptr);
    session->connection->cancel();
    if (session->timeout) session->timeout->cancel();
  }
  post([](PairingCoordinator& self) {
    if (self.onBusy) self.onBusy(false);
  });
}

// ---- advertisement values ----

platform::TxtRecord PairingCoordinator::txtRecord(std::string_view name, bool acceptingPairing,
                                                  std::string_view systemVersion) {
  const std::size_t room = kMaximumTxtEntryBytes - kTxtName.size() - 1;
  std::string value = graphemePrefix(name, kMaximumNameCharacters);
  for (std::size_t count = graphemeCount(value); value.size() > room && count > 0;)
    value = graphemePrefix(value, --count);
  return {
      {std::string(kTxtName), std::move(value)},
      {std::string(kTxtVersion), std::string(kTxtVersionValue)},
      {std::string(kTxtPairing), acceptingPairing ? "1" : "0"},
      {std::string(kTxtOS), std::string(systemVersion)},
  };
}

std::string PairingCoordinator::majorMinor(std::string_view release) {
  auto digits = [&](std::size_t from) {
    std::size_t end = from;
    while (end < release.size() && release[end] >= '0' && release[end] <= '9') ++end;
    return end;
  };
  const std::size_t majorEnd = digits(0);
  if (majorEnd == 0 || majorEnd >= release.size() || release[majorEnd] != '.') return {};
  const std::size_t minorEnd = digits(majorEnd + 1);
  if (minorEnd == majorEnd + 1) return {};
  return std::string(release.substr(0, minorEnd));
}

std::string PairingCoordinator::systemVersionText(const platform::HostInfo& hostInfo) {
  return majorMinor(hostInfo.kernelRelease());
}

}  // namespace quandrel
