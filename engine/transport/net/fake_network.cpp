#include "engine/transport/net/fake_network.h"

#include "engine/transport/net/datagram_port.h"

#include <algorithm>
#include <cerrno>

namespace quandrel::net {

namespace {

constexpr IPv4Address kLoopbackAddress{{127, 0, 0, 1}};

NetworkError cancelledError() { return NetworkError::posix(ECANCELED, "Operation canceled"); }

}  // namespace

void FakeFabric::setRoute(const Endpoint& to, Route route, std::optional<NetworkError> error) {
  routes_[to] = RouteEntry{route, std::move(error)};
}

// --- FakeConnection ---

FakeConnection::FakeConnection(FakeNetwork& network, Endpoint remote, SecurityParameters parameters, bool outgoing)
    : network_(network), remote_(remote), parameters_(std::move(parameters)), outgoing_(outgoing) {
  if (parameters_.transport == Transport::plainStream) {
    // Nothing is presented on a plain stream.
  } else if (network.certificateOverride_) {
    presented_ = *network.certificateOverride_;
  } else if (parameters_.identity != nullptr) {
    presented_ = parameters_.identity->certificateDer();
  }
}

FakeConnection::~FakeConnection() = default;

void FakeConnection::post(std::function<void(FakeConnection&)> fn) {
  network_.executor_.async([self = shared_from_this(), fn = std::move(fn)] { fn(*self); });
}

void FakeConnection::report(ConnectionState state) {
  state_ = state;
  post([state](FakeConnection& self) {
    if (self.stateHandler_) {
      auto handler = self.stateHandler_;
      handler(state);
    }
  });
}

void FakeConnection::finish(ConnectionState state) {
  if (ended_) return;
  ended_ = true;
  report(std::move(state));
  auto receives = std::move(receives_);
  receives_.clear();
  for (auto& [length, completion] : receives) {
    post([completion = std::move(completion)](FakeConnection&) { completion({}, false, cancelledError()); });
  }
  completeHeldSends(cancelledError());
  if (auto other = peer_.lock()) other->post([](FakeConnection& peer) { peer.peerEnded(); });
}

void FakeConnection::start() {
  if (started_) return;
  started_ = true;
  if (ended_) return;
  report(ConnectionState{ConnectionState::Phase::preparing, std::nullopt});
  if (parameters_.identity == nullptr && parameters_.transport != Transport::plainStream) {
    finish(ConnectionState::failed(NetworkError::tls(-9825, "no local identity")));
    return;
  }
  if (!outgoing_) {
    if (auto client = peer_.lock(); client && client->started_) client->post([](FakeConnection& c) { c.runHandshake(); });
    return;
  }
  post([](FakeConnection& self) {
    if (self.ended_) return;
    auto& fabric = *self.network_.fabric_;
    if (auto route = fabric.routes_.find(self.remote_); route != fabric.routes_.end()) {
      if (route->second.route == FakeFabric::Route::silent) return;
      if (route->second.route == FakeFabric::Route::waiting) {
        self.report(ConnectionState::waiting(route->second.error.value_or(NetworkError::posix(ENETUNREACH))));
        return;
      }
    }
    self.reachListener();
  });
}

void FakeConnection::reachListener() {
  if (ended_) return;
  auto& fabric = *network_.fabric_;
  const FakeNetwork* scope = remote_.address == kLoopbackAddress ? &network_ : nullptr;
  auto found = fabric.listeners_.find({remote_, scope});
  auto listener = found == fabric.listeners_.end() ? nullptr : found->second.lock();
  if (!listener || listener->state_.phase != ConnectionState::Phase::ready) {
    finish(ConnectionState::failed(NetworkError::posix(ECONNREFUSED, "Connection refused")));
    return;
  }
  Endpoint from{network_.localAddress_, fabric.nextPort_++};
  if (scope != nullptr) from.address = kLoopbackAddress;
  const SecurityParameters& serving = listener->parameters_;
  if (serving.transport == Transport::datagram && serving.admit && !serving.admit(from.address)) {
    askAgainLater();
    return;
  }
  auto server = std::make_shared<FakeConnection>(listener->network_, from, listener->parameters_, false);
  listener->network_.connections_.push_back(server);
  server->peer_ = shared_from_this();
  peer_ = server;
  listener->network_.executor_.async([listener, server] {
    if (listener->state_.phase != ConnectionState::Phase::ready || !listener->newConnection_) {
      server->cancel();
      return;
    }
    auto handler = listener->newConnection_;
    handler(server);
  });
}

void FakeConnection::askAgainLater() {
  Scheduler* clock = network_.clock_;
  if (clock == nullptr) return;
  const double now = clock->now();
  if (!sentAt_) sentAt_ = now;
  double at = now + DatagramPort::kRecheckInterval;
  if (at > *sentAt_ + DatagramPort::kHeldFor + 1e-9) {
    // The listener has let go of it: the client's next resend.
    sentAt_ = *sentAt_ + resendGap_;
    resendGap_ *= 2;
    at = std::max(*sentAt_, now);
  }
  clock->after(at - now, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->post([](FakeConnection& connection) { connection.reachListener(); });
  });
}

void FakeConnection::runHandshake() {
  auto server = peer_.lock();
  if (ended_ || !server || server->ended_) return;
  if (network_.holdHandshakes_) {
    network_.heldHandshakes_.push_back(weak_from_this());
    return;
  }
  if (parameters_.transport == Transport::plainStream) {
    server->post([](FakeConnection& server) {
      auto client = server.peer_.lock();
      if (server.ended_ || !client || client->ended_) return;
      server.becomeReady(std::nullopt);
      client->post([](FakeConnection& client) {
        if (!client.ended_) client.becomeReady(std::nullopt);
      });
    });
    return;
  }
  PresentedCertificates fromServer{server->presented_, {}};
  if (!parameters_.verify || !parameters_.verify(fromServer)) {
    // Both ends of a refused handshake fail: the refusing side and, through
    // the alert it sends, the other.
    finish(ConnectionState::failed(NetworkError::tls(-9807, "certificate refused")));
    server->post([](FakeConnection& peer) {
      peer.finish(ConnectionState::failed(NetworkError::tls(-9825, "bad certificate alert")));
    });
    return;
  }
  Bytes clientLeaf = presented_;
  server->post([clientLeaf](FakeConnection& server) {
    auto client = server.peer_.lock();
    if (server.ended_ || !client || client->ended_) return;
    PresentedCertificates fromClient{clientLeaf, {}};
    if (!server.parameters_.verify || !server.parameters_.verify(fromClient)) {
      server.finish(ConnectionState::failed(NetworkError::tls(-9807, "certificate refused")));
      client->post([](FakeConnection& peer) {
        peer.finish(ConnectionState::failed(NetworkError::tls(-9825, "bad certificate alert")));
      });
      return;
    }
    Bytes serverLeaf = server.presented_;
    if (Scheduler* clock = server.network_.clock_; clock != nullptr && server.network_.acceptedLag_ > 0) {
      // The dialling end is done first, as TLS 1.3 has it; this end later.
      clock->after(server.network_.acceptedLag_, [weak = server.weak_from_this(), clientLeaf] {
        if (auto accepted = weak.lock()) {
          accepted->post([clientLeaf](FakeConnection& c) {
            if (!c.ended_) c.becomeReady(clientLeaf);
          });
        }
      });
    } else {
      server.becomeReady(clientLeaf);
    }
    client->post([serverLeaf](FakeConnection& client) {
      if (!client.ended_) client.becomeReady(serverLeaf);
    });
  });
}

void FakeConnection::becomeReady(std::optional<Bytes> peerLeaf) {
  ready_ = true;
  peerLeaf_ = std::move(peerLeaf);
  report(ConnectionState{ConnectionState::Phase::ready, std::nullopt});
  if (auto other = peer_.lock(); other && !dropSends_) {
    for (Bytes& data : early_) other->post([data = std::move(data)](FakeConnection& peer) { peer.arrive(data); });
  }
  early_.clear();
  serveReceives();
}

void FakeConnection::cancel() {
  if (ended_) return;
  finish(ConnectionState{ConnectionState::Phase::cancelled, std::nullopt});
}

void FakeConnection::injectState(ConnectionState state) {
  if (state.phase == ConnectionState::Phase::failed || state.phase == ConnectionState::Phase::cancelled) {
    finish(std::move(state));
  } else {
    report(std::move(state));
  }
}

void FakeConnection::send(Bytes data, SendCompletion completion) {
  sent_.push_back(data);
  if (ended_) {
    post([completion = std::move(completion)](FakeConnection&) { completion(cancelledError()); });
    return;
  }
  if (!ready_) {
    // Made before ready: it waits for the handshake.
    early_.push_back(std::move(data));
  } else if (auto other = peer_.lock(); other && !dropSends_) {
    other->post([data = std::move(data)](FakeConnection& peer) { peer.arrive(data); });
  }
  if (holdSends_) {
    heldSends_.push_back(std::move(completion));
    return;
  }
  post([completion = std::move(completion)](FakeConnection&) { completion(std::nullopt); });
}

void FakeConnection::completeHeldSends(std::optional<NetworkError> error) {
  auto held = std::move(heldSends_);
  heldSends_.clear();
  for (auto& completion : held) {
    post([completion = std::move(completion), error](FakeConnection&) { completion(error); });
  }
}

void FakeConnection::receive(std::size_t maximumLength, ReceiveCompletion completion) {
  if (ended_) {
    post([completion = std::move(completion)](FakeConnection&) { completion({}, false, cancelledError()); });
    return;
  }
  receives_.emplace_back(std::max<std::size_t>(maximumLength, 1), std::move(completion));
  serveReceives();
}

void FakeConnection::deliver(Bytes data) { arrive(std::move(data)); }

void FakeConnection::deliverEnd() { peerEnded(); }

void FakeConnection::arrive(Bytes data) {
  if (ended_) return;
  inbound_.push_back(std::move(data));
  serveReceives();
}

void FakeConnection::peerEnded() {
  peerFinished_ = true;
  // The other side went before the channel was up: the handshake breaks off.
  if (started_ && !ready_ && !ended_) {
    finish(ConnectionState::failed(NetworkError::posix(ECONNRESET, "Connection reset by peer")));
    return;
  }
  serveReceives();
}

void FakeConnection::serveReceives() {
  if (ended_ || !ready_) return;
  while (!receives_.empty()) {
    auto [maximum, completion] = std::move(receives_.front());
    if (!inbound_.empty()) {
      receives_.pop_front();
      Bytes content;
      if (parameters_.transport == Transport::datagram || inbound_.front().size() <= maximum) {
        content = std::move(inbound_.front());
        inbound_.pop_front();
      } else {
        auto& front = inbound_.front();
        content.assign(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(maximum));
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(maximum));
      }
      post([completion = std::move(completion), content = std::move(content)](FakeConnection&) {
        completion(content, false, std::nullopt);
      });
    } else if (peerFinished_) {
      receives_.pop_front();
      bool stream = parameters_.transport != Transport::datagram;
      post([completion = std::move(completion), stream](FakeConnection&) {
        if (stream) {
          completion({}, true, std::nullopt);
        } else {
          completion({}, false, NetworkError::posix(ECONNRESET, "Connection reset by peer"));
        }
      });
    } else {
      receives_.front().second = std::move(completion);
      break;
    }
  }
}

std::optional<std::uint16_t> FakeConnection::negotiatedProtocolVersion() const {
  if (!ready_ || parameters_.transport == Transport::plainStream) return std::nullopt;
  if (network_.versionOverride_) return network_.versionOverride_;
  return parameters_.transport == Transport::stream ? kTls13Version : kDtls12Version;
}

std::optional<Bytes> FakeConnection::peerCertificate() const { return peerLeaf_; }

// --- FakeListener ---

FakeListener::FakeListener(FakeNetwork& network, std::uint16_t port, SecurityParameters parameters, bool loopbackOnly)
    : network_(network), requestedPort_(port), parameters_(std::move(parameters)), loopbackOnly_(loopbackOnly) {}

FakeListener::~FakeListener() = default;

void FakeListener::report(ConnectionState state) {
  state_ = state;
  network_.executor_.async([self = shared_from_this(), state] {
    if (self->stateHandler_) {
      auto handler = self->stateHandler_;
      handler(state);
    }
  });
}

void FakeListener::start() {
  if (state_.phase != ConnectionState::Phase::setup) return;
  auto& fabric = *network_.fabric_;
  std::uint16_t port = requestedPort_ != 0 ? requestedPort_ : fabric.nextPort_++;
  Endpoint loopback{kLoopbackAddress, port};
  Endpoint shared{network_.localAddress_, port};
  auto taken = [&](const Endpoint& at, const FakeNetwork* scope) {
    auto found = fabric.listeners_.find({at, scope});
    return found != fabric.listeners_.end() && !found->second.expired();
  };
  if (taken(loopback, &network_) || (!loopbackOnly_ && taken(shared, nullptr))) {
    report(ConnectionState::failed(NetworkError::posix(EADDRINUSE, "Address already in use")));
    return;
  }
  fabric.listeners_[{loopback, &network_}] = weak_from_this();
  if (!loopbackOnly_) {
    fabric.listeners_[{shared, nullptr}] = weak_from_this();
    registered_ = shared;
  } else {
    registered_ = loopback;
  }
  boundPort_ = port;
  report(ConnectionState{ConnectionState::Phase::ready, std::nullopt});
}

void FakeListener::unregister() {
  if (!boundPort_) return;
  auto& fabric = *network_.fabric_;
  for (auto it = fabric.listeners_.begin(); it != fabric.listeners_.end();) {
    if (it->second.lock().get() == this) {
      it = fabric.listeners_.erase(it);
    } else {
      ++it;
    }
  }
}

void FakeListener::cancel() {
  if (state_.phase == ConnectionState::Phase::cancelled) return;
  unregister();
  report(ConnectionState{ConnectionState::Phase::cancelled, std::nullopt});
}

void FakeListener::injectState(ConnectionState state) {
  if (state.phase == ConnectionState::Phase::failed || state.phase == ConnectionState::Phase::cancelled) unregister();
  report(std::move(state));
}

std::optional<std::uint16_t> FakeListener::port() const {
  if (state_.phase != ConnectionState::Phase::ready) return std::nullopt;
  return boundPort_;
}

// --- FakeNetwork ---

FakeNetwork::FakeNetwork(std::shared_ptr<FakeFabric> fabric, IPv4Address localAddress, Executor& executor,
                         Scheduler* clock)
    : fabric_(std::move(fabric)), localAddress_(localAddress), executor_(executor), clock_(clock) {}

std::shared_ptr<Connection> FakeNetwork::connect(const Endpoint& to, const SecurityParameters& parameters,
                                                 SerialQueue&) {
  auto connection = std::make_shared<FakeConnection>(*this, to, parameters, true);
  connections_.push_back(connection);
  return connection;
}

std::expected<std::shared_ptr<Listener>, NetworkError> FakeNetwork::listen(std::uint16_t port,
                                                                           const SecurityParameters& parameters,
                                                                           bool loopbackOnly, SerialQueue&) {
  if (listenError_) return std::unexpected(*listenError_);
  if (parameters.identity == nullptr && parameters.transport != Transport::plainStream)
    return std::unexpected(NetworkError::tls(-9825, "no local identity"));
  auto listener = std::make_shared<FakeListener>(*this, port, parameters, loopbackOnly);
  listeners_.push_back(listener);
  return listener;
}

void FakeNetwork::releaseHandshakes() {
  holdHandshakes_ = false;
  auto held = std::move(heldHandshakes_);
  heldHandshakes_.clear();
  for (auto& weak : held) {
    if (auto connection = weak.lock()) connection->post([](FakeConnection& c) { c.runHandshake(); });
  }
}

std::vector<std::shared_ptr<FakeConnection>> FakeNetwork::connections() const { return connections_; }

std::vector<std::shared_ptr<FakeConnection>> FakeNetwork::outgoing() const {
  std::vector<std::shared_ptr<FakeConnection>> result;
  for (const auto& connection : connections_) {
    if (connection->isOutgoing()) result.push_back(connection);
  }
  return result;
}

std::vector<std::shared_ptr<FakeListener>> FakeNetwork::listeners() const { return listeners_; }

}  // namespace quandrel::net
