#include "engine/pairing/pairing_coordinator.h"

#include <utility>

#include "engine/pairing/pairing_session.h"
#include "engine/pairing/secret_text.h"
#include "engine/transport/local_ipv4_interface.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace quandrel {

std::shared_ptr<PairingCoordinator> PairingCoordinator::make(std::shared_ptr<const DeviceIdentity> identity,
                                                             std::string name, std::uint16_t port, bool loopbackOnly,
                                                             Services services) {
  return adopt(std::shared_ptr<PairingCoordinator>(
      new PairingCoordinator(std::move(identity), std::move(name), port, loopbackOnly, std::move(services))));
}

PairingCoordinator::PairingCoordinator(std::shared_ptr<const DeviceIdentity> identity, std::string name,
                                       std::uint16_t port, bool loopbackOnly, Services services)
    : Engine(services.makeQueue(std::string(kQueueLabel), QueuePriority::userInteractive), services.mainQueue),
      network_(services.network),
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
  if (services.discovery) {
    auto made = services.discovery(queue());
    if (made) {
      discovery_ = std::move(*made);
    } else {
      logger_.error("No service discovery ({}); pairing neither advertises nor browses", {pub(made.error().reason)});
    }
  }
}

void PairingCoordinator::releaseOnQueue() {
  resolution_.reset();
  wipe(resolutionPIN_);
  std::vector<SessionPtr> sessions = std::move(waiting_);
  waiting_.clear();
  if (active_) sessions.push_back(std::move(active_));
  active_.reset();
  for (const SessionPtr& session : sessions) {
    // Quietly: nothing is posted any more.
    session->current->store(false);
    if (session->timer) session->timer->cancel();
    session->connection->setStateHandler(nullptr);
    session->connection->cancel();
  }
  if (expiry_) expiry_->cancel();
  expiry_.reset();
  if (listener_) listener_->cancel();
  listener_.reset();
  advertisement_.reset();
  browser_.reset();
  discovery_.reset();
  window_.close();
}

// ---- main-queue reports ----

void PairingCoordinator::report(PairingStatus status) {
  postMain([status](PairingCoordinator& self) {
    if (self.onStatus) self.onStatus(status);
  });
}

void PairingCoordinator::postPIN(std::optional<std::string> pin) {
  postMain([pin = std::move(pin)](PairingCoordinator& self) mutable {
    if (self.onPIN) self.onPIN(pin);
    if (pin) wipe(*pin);
  });
}

void PairingCoordinator::postBusy(bool busy) {
  postMain([busy](PairingCoordinator& self) {
    if (self.onBusy) self.onBusy(busy);
  });
}

void PairingCoordinator::readAttempts(std::function<void(int attempts)> reply) {
  async([reply = std::move(reply)](PairingCoordinator& self) { reply(self.window_.attempts); });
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
  async([](PairingCoordinator& self) { self.closeWindow(); });
}

void PairingCoordinator::pair(net::Endpoint endpoint, std::optional<Uuid> expected, std::string pin) {
  async([endpoint, expected, pin = std::move(pin)](PairingCoordinator& self) mutable {
    self.pairOnQueue(endpoint, expected, std::move(pin));
    wipe(pin);
  });
}

void PairingCoordinator::pair(platform::ServiceInstance service, std::optional<Uuid> expected, std::string pin) {
  async([service = std::move(service), expected, pin = std::move(pin)](PairingCoordinator& self) mutable {
    self.resolveAndPair(service, expected, std::move(pin));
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
  const net::SecurityParameters plain{.transport = net::Transport::plainStream};
  auto made = network_.listen(port_, plain, loopback_, ioQueue());
  if (!made) {
    logger_.error("Pairing listener on port {} could not be created: {}", {pub(port_), pub(made.error().description)});
    report(PairingStatus::portUnavailable);
    return;
  }
  listener_ = *made;
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  std::weak_ptr<net::Listener> weakListener = listener_;
  listener_->setStateHandler([weak, weakListener](const ConnectionState& state) {
    auto self = live(weak);
    auto listener = weakListener.lock();
    if (self && listener) self->listenerState(listener, state);
  });
  listener_->setNewConnectionHandler([weak](std::shared_ptr<net::Connection> connection) {
    if (auto self = live(weak)) {
      self->admit(std::move(connection));
    } else {
      connection->cancel();
    }
  });
  listener_->start();
}

void PairingCoordinator::stopOnQueue() {
  assertOnQueue();
  closeWindow();
  running_ = false;
  if (listener_) listener_->cancel();
  listener_.reset();
  listenerReady_ = false;
  advertisement_.reset();
  if (browser_) {
    browser_.reset();
    // What a cancelled browse tells: nothing is known about access any more.
    postMain([](PairingCoordinator& self) {
      if (self.onNetworkAccess) self.onNetworkAccess(std::nullopt);
    });
  }
}

void PairingCoordinator::listenerState(const std::shared_ptr<net::Listener>& listener, const ConnectionState& state) {
  // A listener that has been replaced or dropped since has nothing to say.
  if (listener != listener_) return;
  if (state.phase == ConnectionState::Phase::ready) {
    listenerReady();
  } else if (state.phase == ConnectionState::Phase::failed) {
    const std::string reason = state.error ? state.error->description : std::string();
    if (!listenerReady_) {
      // It never got its port (for example, the port is in use): the service
      // runs on without a listener until it is stopped.
      logger_.error("Pairing listener on port {} could not be created: {}", {pub(port_), pub(reason)});
      listener_.reset();
      report(PairingStatus::portUnavailable);
      return;
    }
    logger_.error("Pairing listener failed: {}", {pub(reason)});
    report(PairingStatus::listenerUnavailable);
  }
}

void PairingCoordinator::listenerReady() {
  listenerReady_ = true;
  updateAdvertisement();
  postMain([port = listener_->port().value_or(0)](PairingCoordinator& self) {
    if (self.onListening) self.onListening(port);
  });
  if (loopback_) {
    postMain([](PairingCoordinator& self) {
      if (self.onNetworkAccess) self.onNetworkAccess(true);
    });
    return;
  }
  startBrowsing();
}

void PairingCoordinator::updateAdvertisement() {
  assertOnQueue();
  if (loopback_ || !listener_ || !listenerReady_ || !discovery_) return;
  platform::TxtRecord txt = txtRecord(name_, acceptingPairing_, systemVersion_);
  if (advertisement_) {
    advertisement_->updateTxt(std::move(txt));
  } else {
    advertisement_ = discovery_->publish(kServiceType, identity_->id().toString(), listener_->port().value_or(0),
                                         std::move(txt));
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
  if (!window_.open(std::move(pin), now())) {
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
  report(PairingStatus::chooseComputer);
  expiry_ = after(kWindowLifetime,
                  [generation = expiryGeneration_](PairingCoordinator& self) { self.expire(generation); });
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
  // One session at a time: connections still waiting for their hello give way.
  dropWaiting();
  const net::SecurityParameters plain{.transport = net::Transport::plainStream};
  auto session = std::make_shared<Session>(
      network_.connect(endpoint, plain, ioQueue()),
      PairingHandshake::initiator(local(), std::move(pin), expected, localAddresses_(), now()));
  active_ = session;
  report(PairingStatus::pairing);
  postBusy(true);
  run(session);
}

void PairingCoordinator::resolveAndPair(const platform::ServiceInstance& service, std::optional<Uuid> expected,
                                        std::string pin) {
  if (!running_ || active_ || resolution_ || !PINKeyExchange::validPIN(pin)) {
    report(PairingStatus::invalidPIN);
    return;
  }
  if (!discovery_) {
    report(PairingStatus::discoveryUnavailable);
    return;
  }
  resolutionPIN_ = std::move(pin);
  report(PairingStatus::pairing);
  postBusy(true);
  // The outcome arrives on the pairing queue, and none once `resolution_` is gone.
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  resolution_ = discovery_->resolve(service, [weak, expected](const auto& outcome) {
    auto self = live(weak);
    if (!self) return;
    self->resolution_.reset();
    std::string pin = std::move(self->resolutionPIN_);
    wipe(self->resolutionPIN_);
    // Only an IPv4 address in its canonical form is ever dialled.
    std::optional<net::Endpoint> endpoint;
    if (outcome) endpoint = net::Endpoint::parse(outcome->host, outcome->port);
    if (endpoint) {
      self->pairOnQueue(*endpoint, expected, std::move(pin));
    } else {
      self->postBusy(false);
      self->report(PairingStatus::unreachable);
    }
    wipe(pin);
  });
}

void PairingCoordinator::cancelActive() {
  assertOnQueue();
  if (resolution_) {
    resolution_.reset();
    wipe(resolutionPIN_);
  }
  dropWaiting();
  if (active_) {
    endSession(active_, std::nullopt);
  } else {
    postBusy(false);
  }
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
