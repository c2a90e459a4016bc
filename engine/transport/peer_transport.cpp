#include "engine/transport/peer_transport.h"

#include <algorithm>
#include <mutex>

#include "engine/transport/input_datagram_lane.h"
#include "engine/transport/net/anchor_evaluation.h"
#include "engine/transport/net/endpoint.h"
#include "engine/transport/peer_transport_channel.h"
#include "runtime/exclusive_engine_queue.h"

namespace quandrel {

// The addresses of a lane's current channels: written on the lane's queue,
// read by the admission check of a datagram lane paired with it (a control
// lane's input lane, the view lane's video lane) on that lane's queue.
class PeerTransport::ChannelAddresses {
public:
  void replace(std::vector<IPv4Address> addresses) {
    std::lock_guard lock(mutex_);
    addresses_ = std::move(addresses);
  }
  bool contains(const IPv4Address& address) const {
    std::lock_guard lock(mutex_);
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
  }

private:
  mutable std::mutex mutex_;
  std::vector<IPv4Address> addresses_;
};

std::shared_ptr<PeerTransport> PeerTransport::make(std::shared_ptr<const DeviceIdentity> identity, Options options,
                                                   Services services) {
  auto made = services.makeQueue(std::string(kQueueLabelPrefix) + std::to_string(options.listenPort), options.priority);
  // A control lane's queue, shared with its nested input lane, is one
  // exclusive section with every socket handler of both: input can then be
  // sent on the caller's thread while the lane is idle (send).
  ExclusiveEngineQueue* exclusive = nullptr;
  std::shared_ptr<EngineQueue> queue;
  if (options.kind == LaneKind::control) {
    auto section = std::make_shared<ExclusiveEngineQueue>(std::move(made),
                                                          ExclusiveEngineQueue::SocketHandlers::inSection);
    exclusive = section.get();
    queue = std::move(section);
  } else {
    queue = std::move(made);
  }
  std::shared_ptr<PeerTransport> lane(
      new PeerTransport(std::move(identity), std::move(options), std::move(services), queue, exclusive));
  lane->makeInputRoute(queue);
  return adopt(std::move(lane));
}

PeerTransport::PeerTransport(std::shared_ptr<const DeviceIdentity> identity, Options options, Services services,
                             const std::shared_ptr<EngineQueue>& laneQueue, ExclusiveEngineQueue* exclusive)
    : Engine(std::make_unique<SharedEngineQueue>(laneQueue), services.mainQueue),
      identity_(std::move(identity)),
      options_(std::move(options)),
      services_(std::move(services)),
      exclusive_(exclusive),
      channelAddresses_(std::make_shared<ChannelAddresses>()) {
  if (!services_.evaluateAnchor) {
    services_.evaluateAnchor = [](ByteSpan der, Date at) { return net::isValidSelfSignedAnchor(der, at); };
  }
  if (services_.discovery && !options_.loopbackOnly && options_.discover) {
    auto made = services_.discovery(queue());
    if (made) {
      discovery_ = std::move(*made);
    } else {
      logger_.error("No service discovery ({}); lane={} neither advertises nor browses",
                    {pub(made.error().reason), pub(lane())});
    }
  }
}

PeerTransport::~PeerTransport() = default;

void PeerTransport::releaseOnQueue() {
  // In the section: a send running on a caller's thread has ended, and one
  // starting later finds the lane released.
  if (exclusive_) return exclusive_->runExclusively([this] { releaseInSection(); });
  releaseInSection();
}

void PeerTransport::releaseInSection() {
  for (auto& [peer, work] : reconnectWork_) work->cancel();
  reconnectWork_.clear();
  if (keepaliveWork_) keepaliveWork_->cancel();
  keepaliveWork_.reset();
  // Queued input completes with false.
  if (inputRoute_) inputRoute_->reset();
  for (auto& [key, entry] : pending_) entry.timeout->cancel();
  for (auto& [peer, attempt] : connecting_) cancelAttempt(attempt);
  channels_.clear();
  publishChannelAddresses();
  pending_.clear();
  connecting_.clear();
  listener_.reset();
  advertisement_.reset();
  browser_.reset();
  discovery_.reset();
  stopPathMonitoring();
}

void PeerTransport::releaseOffQueue() {
  if (inputDatagrams_) inputDatagrams_->release();
}

net::AdmissionCheck PeerTransport::channelAddressCheck() const {
  return [addresses = channelAddresses_](const IPv4Address& source) { return addresses->contains(source); };
}

std::shared_ptr<PeerTransport> PeerTransport::inputLane() const {
  return inputDatagrams_ ? inputDatagrams_->lane() : nullptr;
}

void PeerTransport::makeInputRoute(const std::shared_ptr<EngineQueue>& laneQueue) {
  if (options_.kind != LaneKind::control) return;
  Options nested;
  nested.kind = LaneKind::input;
  nested.loopbackOnly = options_.loopbackOnly;
  nested.listenPort = options_.inputPort;
  nested.discover = options_.discover;
  nested.serviceType = std::string(kInputServiceType);
  nested.reconnectAutomatically = options_.reconnectAutomatically;
  nested.priority = QueuePriority::userInteractive;
  nested.inputPort = kInputLanePort;
  // The input lane answers only addresses this lane holds an authenticated
  // channel with, so forged sources neither hold its handshake places nor
  // draw replies. A peer's datagram handshake that overtakes its channel
  // here is held by the input lane's listener for a moment (DatagramPort).
  Services nestedServices = services_;
  nestedServices.admitDatagramSource = channelAddressCheck();
  // The input lane runs on this lane's queue: every datagram it carries is
  // handled here as well, so a queue of its own would only add a thread and
  // a wake-up for each hop between the two. Held weakly, so that the queue
  // goes with the lanes' release and not with the nested lane's services.
  nestedServices.makeQueue = [weak = std::weak_ptr<EngineQueue>(laneQueue)](const std::string&, QueuePriority) {
    return std::make_unique<SharedEngineQueue>(weak.lock());
  };
  auto hop = [weak = weak_from_this()](std::function<void()> work, std::function<void()> otherwise) {
    auto self = live(weak);
    if (!self) return otherwise();
    self->asyncOr([work = std::move(work)](PeerTransport&) { work(); }, std::move(otherwise));
  };
  auto current = [weak = weak_from_this()] {
    auto self = live(weak);
    return self && self->queue().isCurrent();
  };
  InputDatagramLane::Events events{
      .onReady = [this](const Uuid& peer) { inputRoute_->datagramReady(peer); },
      .onLost = [this](const Uuid& peer) { inputRoute_->datagramLost(peer); },
      .onPacket = [this](const Uuid& peer, const Bytes& packet) { datagramInput(peer, packet); },
  };
  inputDatagrams_ = std::make_unique<InputDatagramLane>(make(identity_, std::move(nested), std::move(nestedServices)),
                                                        std::move(hop), std::move(current), std::move(events));
  InputRoute::Timers timers{
      .now = [this] { return now(); },
      .after = [this](double seconds, std::function<void()> fn) {
        return after(seconds, [fn = std::move(fn)](PeerTransport&) { fn(); });
      },
  };
  InputRoute::Events routeEvents{
      .onRoute = [this](const Uuid& peer, std::string_view route) {
        if (onInputRoute) onInputRoute(peer, route);
      },
      .onInput = [this](const Uuid& peer, std::vector<WireMessage> messages) { deliverInput(peer, std::move(messages)); },
  };
  InputRoute::StreamPort& stream = *this;
  inputRoute_ = std::make_unique<InputRoute>(stream, inputDatagrams_.get(), std::move(timers), std::move(routeEvents),
                                             logger_);
}

// --- reports ---

void PeerTransport::status(LaneStatus status) {
  postMain([status](PeerTransport& lane) {
    if (lane.onStatus) lane.onStatus(status);
  });
}

void PeerTransport::record(DiagnosticCode code, const Uuid& peer) { services_.recorder.record(code, peer, lane(), 0); }

void PeerTransport::publishChannelAddresses() {
  if (!channelAddresses_) return;
  std::vector<IPv4Address> addresses;
  for (const auto& [peer, channel] : channels_) addresses.push_back(channel->connection->remoteEndpoint().address);
  channelAddresses_->replace(std::move(addresses));
}

// --- start and stop ---

void PeerTransport::start() {
  if (auto nested = inputLane()) nested->start();
  async([](PeerTransport& lane) { lane.startOnQueue(); });
}

void PeerTransport::startOnQueue() {
  assertOnQueue();
  if (running_) {
    connectDiscoveredPeers();
    return;
  }
  running_ = true;
  startListener();
  startPathMonitoring();
  startBrowser();
  // Peers with a fallback endpoint kept across a stop are dialled at once:
  // a browse reports nothing until some service appears, so waiting for its
  // results could leave a peer reachable only by its fallback route undialled.
  connectDiscoveredPeers();
}

void PeerTransport::stop(std::function<void()> completion) {
  if (auto nested = inputLane()) nested->stop();
  async([completion = std::move(completion)](PeerTransport& lane) mutable { lane.stopOnQueue(std::move(completion)); });
}

void PeerTransport::stopOnQueue(std::function<void()> completion) {
  assertOnQueue();
  running_ = false;
  if (keepaliveWork_) keepaliveWork_->cancel();
  keepaliveWork_.reset();
  if (inputDatagrams_) inputDatagrams_->clear();
  stopPathMonitoring();
  stopListening();
  stopBrowser();
  for (const auto& channel : channelSnapshot()) close(channel, "lane stopped");
  if (inputRoute_) inputRoute_->reset();
  cancelPending();
  backoff_.clear();
  cancelConnecting();
  cancelAllReconnectWork();
  reconnectAttempts_.clear();
  discoveredEndpoints_.clear();
  if (completion) postMain([completion = std::move(completion)](PeerTransport&) { completion(); });
}

void PeerTransport::cancelAllReconnectWork() {
  for (auto& [peer, work] : reconnectWork_) work->cancel();
  reconnectWork_.clear();
}

void PeerTransport::cancelPending() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [key, entry] : pending) {
    entry.timeout->cancel();
    entry.connection->setStateHandler(nullptr);
    entry.connection->cancel();
  }
}

void PeerTransport::cancelConnecting() {
  auto connecting = std::move(connecting_);
  connecting_.clear();
  for (auto& [peer, attempt] : connecting) cancelAttempt(attempt);
}

// --- listener ---

void PeerTransport::stopListening() {
  if (listener_) {
    listener_->setStateHandler(nullptr);
    listener_->setNewConnectionHandler(nullptr);
    listener_->cancel();
    listener_.reset();
  }
  advertisement_.reset();
}

void PeerTransport::startListener() {
  stopListening();
  cancelPending();

  net::SecurityParameters listening = parameters(std::nullopt);
  if (datagrams()) listening.admit = services_.admitDatagramSource;
  auto made = services_.network.listen(options_.listenPort, listening, options_.loopbackOnly, ioQueue());
  if (!made) {
    status(LaneStatus::cannotStart);
    return;
  }
  listener_ = *made;
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  std::weak_ptr<net::Listener> weakListener = listener_;
  listener_->setNewConnectionHandler([weak](std::shared_ptr<net::Connection> connection) {
    auto self = live(weak);
    if (!self) {
      connection->cancel();
      return;
    }
    self->acceptIncoming(connection);
  });
  listener_->setStateHandler([weak, weakListener](const ConnectionState& state) {
    auto self = live(weak);
    auto listener = weakListener.lock();
    if (self && listener && listener == self->listener_) self->listenerState(listener, state);
  });
  listener_->start();
}

void PeerTransport::listenerState(const std::shared_ptr<net::Listener>& listener, const ConnectionState& state) {
  switch (state.phase) {
    case ConnectionState::Phase::ready:
      if (auto port = listener->port()) {
        if (!options_.loopbackOnly && options_.discover && discovery_ && !advertisement_) {
          advertisement_ = discovery_->publish(options_.serviceType, identity_->id().toString(), *port);
        }
        status(LaneStatus::listening);
        postMain([port = *port](PeerTransport& lane) {
          if (lane.onListening) lane.onListening(port);
        });
      }
      break;
    case ConnectionState::Phase::failed:
      status(LaneStatus::cannotListen);
      break;
    case ConnectionState::Phase::waiting:
      if (state.error && isLocalNetworkDenied(*state.error)) status(LaneStatus::localNetworkBlocked);
      break;
    default:
      break;
  }
}

void PeerTransport::acceptIncoming(const std::shared_ptr<net::Connection>& connection) {
  assertOnQueue();
  const IPv4Address source = connection->remoteEndpoint().address;
  if (!datagrams() && backoff_.refuses(source, now())) {
    connection->cancel();
    return;
  }
  // A datagram's source can be forged: hellos carrying a peer's address give
  // way to the peer's own handshakes (net/handshake_admission.h).
  const net::HandshakeAdmission admission = net::admitHandshake(
      pendingHandshakes(), source,
      net::HandshakeLimits{kMaximumPendingIncoming, kMaximumPendingPerSource, datagrams()});
  if (!admission.admitted()) {
    // A source over its own limit is opening connections it does not finish.
    if (admission.verdict == net::HandshakeAdmission::Verdict::refuseSource && !datagrams())
      backoff_.strike(source, now());
    connection->cancel();
    return;
  }
  if (admission.verdict == net::HandshakeAdmission::Verdict::replaceOldest) {
    auto oldest = std::find_if(pending_.begin(), pending_.end(),
                               [&](const auto& entry) { return entry.second.order == admission.replaced; });
    if (oldest != pending_.end()) abandonPending(oldest->first);
  }
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  std::weak_ptr<net::Connection> weakConnection = connection;
  auto timeout = after(kPendingIncomingTimeout, [weakConnection](PeerTransport& lane) {
    if (auto connection = weakConnection.lock()) lane.abandonPending(connection.get());
  });
  pending_[connection.get()] = PendingIncoming{connection, timeout, source, ++pendingArrivals_};
  connection->setStateHandler([weak, weakConnection](const ConnectionState& state) {
    auto self = live(weak);
    auto connection = weakConnection.lock();
    if (self && connection) self->incomingState(connection, state);
  });
  connection->start();
}

std::vector<net::PendingHandshake> PeerTransport::pendingHandshakes() const {
  std::vector<net::PendingHandshake> handshakes;
  handshakes.reserve(pending_.size());
  for (const auto& [key, entry] : pending_)
    handshakes.push_back({entry.source, entry.order, entry.connection->handshakeProgressed()});
  return handshakes;
}

void PeerTransport::removePending(const net::Connection* connection, bool cancel) {
  auto found = pending_.find(connection);
  if (found == pending_.end()) return;
  auto entry = std::move(found->second);
  pending_.erase(found);
  entry.timeout->cancel();
  if (cancel) {
    entry.connection->setStateHandler(nullptr);
    entry.connection->cancel();
  }
}

void PeerTransport::abandonPending(const net::Connection* connection) {
  auto found = pending_.find(connection);
  if (found == pending_.end()) return;
  if (!datagrams()) backoff_.strike(found->second.source, now());
  removePending(connection, true);
}

void PeerTransport::incomingState(const std::shared_ptr<net::Connection>& connection, const ConnectionState& state) {
  switch (state.phase) {
    case ConnectionState::Phase::ready: {
      auto pending = pending_.find(connection.get());
      if (pending == pending_.end()) return;
      const IPv4Address source = pending->second.source;
      auto leaf = connection->peerCertificate();
      auto peer = std::find_if(peers_.begin(), peers_.end(),
                               [&](const TrustedPeer& candidate) { return leaf && candidate.certificate() == *leaf; });
      if (peer == peers_.end()) {
        abandonPending(connection.get());
        return;
      }
      removePending(connection.get(), false);
      if (!datagrams()) backoff_.forgive(source);
      Uuid id = peer->id();
      // Both devices dialled: the connection of the one that dials first is
      // kept on both, whichever becomes ready first on either side.
      const char* own = !connecting_.contains(id) ? "none" : dialsFirst(id) ? "kept" : "cancelled";
      logger_.debug("Incoming connection ready lane={} peer={} ownAttempt={}",
                    {pub(lane()), pub(id.toString()), pub(own)});
      if (auto attempt = connecting_.find(id); attempt != connecting_.end()) {
        if (dialsFirst(id)) return park(attempt->second, connection, id);
        auto own = std::move(attempt->second);
        connecting_.erase(attempt);
        cancelAttempt(own);
      }
      attach(connection, id, false, true);
      break;
    }
    case ConnectionState::Phase::failed:
      abandonPending(connection.get());
      break;
    case ConnectionState::Phase::cancelled:
      removePending(connection.get(), false);
      connection->setStateHandler(nullptr);
      break;
    default:
      break;
  }
}

}  // namespace quandrel
