// Pinned connections: trust, endpoints, reconnection, outgoing attempts,
// certificate verification, attaching channels and closing them.

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_channel.h"

namespace quandrel {

namespace {

// Seeded once per process, so a peer's jitter is stable within a run and
// differs between runs.
std::uint64_t jitterSeed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

// FNV-1a over the text, starting from the process seed, then mixed.
std::int64_t seededHash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ jitterSeed();
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return static_cast<std::int64_t>(hash);
}

}  // namespace

std::int64_t PeerTransport::reconnectJitterMilliseconds(const Uuid& peer) {
  std::int64_t remainder = seededHash(peer.toString()) % 200;  // takes the sign of the hash
  return remainder < 0 ? -remainder : remainder;
}

double PeerTransport::reconnectDelay(std::int64_t attempts, const Uuid& peer, bool immediate) {
  if (immediate) return kImmediateReconnectDelay;
  std::int64_t exponent = std::clamp<std::int64_t>(attempts, 0, 5);
  double base = std::min(0.5 * std::ldexp(1.0, static_cast<int>(exponent)), 10.0);
  return base + static_cast<double>(reconnectJitterMilliseconds(peer)) / 1000.0;
}

// --- lookups ---

bool PeerTransport::isCurrent(const std::shared_ptr<Channel>& channel) const {
  auto found = channels_.find(channel->peerID);
  return found != channels_.end() && found->second == channel;
}

std::vector<std::shared_ptr<PeerTransport::Channel>> PeerTransport::channelSnapshot() const {
  std::vector<std::shared_ptr<Channel>> channels;
  channels.reserve(channels_.size());
  for (const auto& [peer, channel] : channels_) channels.push_back(channel);
  return channels;
}

std::shared_ptr<PeerTransport::Channel> PeerTransport::channelFor(const Uuid& peer) const {
  auto found = channels_.find(peer);
  return found == channels_.end() ? nullptr : found->second;
}

const TrustedPeer* PeerTransport::trustedExactly(const TrustedPeer& peer) const {
  auto found = std::find(peers_.begin(), peers_.end(), peer);
  return found == peers_.end() ? nullptr : &*found;
}

const TrustedPeer* PeerTransport::trustedById(const Uuid& peer) const {
  auto found = std::find_if(peers_.begin(), peers_.end(), [&](const TrustedPeer& p) { return p.id() == peer; });
  return found == peers_.end() ? nullptr : &*found;
}

// --- trust and endpoints ---

void PeerTransport::updateTrust(std::vector<TrustedPeer> peers) {
  if (auto nested = inputLane()) nested->updateTrust(peers);
  async([peers = std::move(peers)](PeerTransport& lane) mutable { lane.updateTrustOnQueue(std::move(peers)); });
}

void PeerTransport::updateTrustOnQueue(std::vector<TrustedPeer> peers) {
  assertOnQueue();
  peers_ = std::move(peers);
  for (const auto& channel : channelSnapshot()) close(channel, "trust updated");
  cancelPending();
  // A newly trusted device may have been failing its handshakes here until now.
  backoff_.clear();
  cancelConnecting();
  cancelAllReconnectWork();
  auto trusted = [this](const Uuid& id) { return trustedById(id) != nullptr; };
  std::erase_if(discoveredEndpoints_, [&](const auto& entry) { return !trusted(entry.first); });
  std::erase_if(fallbackEndpoints_, [&](const auto& entry) { return !trusted(entry.first); });
  std::erase_if(reconnectAttempts_, [&](const auto& entry) { return !trusted(entry.first); });
  connectDiscoveredPeers();
}

void PeerTransport::setFallbackEndpoint(const TrustedPeer& peer, const std::string& host, std::uint16_t port) {
  if (auto nested = inputLane()) nested->setFallbackEndpoint(peer, host, nested->options().listenPort);
  async([peer, host, port](PeerTransport& lane) {
    if (lane.trustedExactly(peer) == nullptr) return;
    if (!isSafeIPv4Text(host)) return;
    auto endpoint = net::Endpoint::parse(host, port);
    if (!endpoint) return;
    lane.fallbackEndpoints_[peer.id()] = *endpoint;
    lane.connectDiscoveredPeers();
  });
}

// A discovered service the browse has not resolved yet is resolved before
// it is dialled, and resolving waits on the discovery service in the lane's
// queue: seconds when that service is busy, which on a control lane also
// holds up input. So such a route is taken only while no address is known.
std::optional<PeerTransport::Route> PeerTransport::endpointFor(const Uuid& peer) const {
  auto discovered = discoveredEndpoints_.find(peer);
  auto fallback = fallbackEndpoints_.find(peer);
  std::optional<Route> fromDiscovery;
  std::optional<Route> toResolve;
  if (discovered != discoveredEndpoints_.end()) {
    const ServiceEndpoint& service = discovered->second;
    if (service.address) {
      fromDiscovery = *service.address;
    } else {
      toResolve = service.instance;
    }
  }
  std::optional<Route> fromFallback;
  if (fallback != fallbackEndpoints_.end()) fromFallback = fallback->second;
  // An odd attempt count tries the discovered route first.
  auto attempts = reconnectAttempts_.find(peer);
  bool odd = attempts != reconnectAttempts_.end() && attempts->second % 2 != 0;
  const auto& first = odd ? fromDiscovery : fromFallback;
  const auto& second = odd ? fromFallback : fromDiscovery;
  return first ? first : second ? second : toResolve;
}

// --- reconnection ---

void PeerTransport::connectDiscoveredPeers() {
  if (!running_ || !options_.reconnectAutomatically || options_.loopbackOnly) return;
  for (const auto& peer : std::vector<TrustedPeer>(peers_)) {
    const Uuid& id = peer.id();
    if (channels_.contains(id) || connecting_.contains(id) || reconnectWork_.contains(id)) continue;
    if (!endpointFor(id)) continue;
    scheduleReconnect(peer, !reconnectAttempts_.contains(id));
  }
}

void PeerTransport::scheduleReconnect(const TrustedPeer& peer, bool immediate) {
  if (!running_ || !options_.reconnectAutomatically) return;
  const Uuid id = peer.id();
  if (channels_.contains(id) || connecting_.contains(id) || reconnectWork_.contains(id)) return;
  auto attempts = reconnectAttempts_.find(id);
  double delay = reconnectDelay(attempts == reconnectAttempts_.end() ? 0 : attempts->second, id, immediate);
  if (!dialsFirst(id)) delay += kDialYield;
  logger_.debug("Dial scheduled lane={} peer={} delayMilliseconds={} attempts={}",
                {pub(lane()), pub(id.toString()), pub(static_cast<std::int64_t>(delay * 1000)),
                 pub(attempts == reconnectAttempts_.end() ? 0 : attempts->second)});
  reconnectWork_[id] = after(delay, [peer](PeerTransport& lane) {
    lane.reconnectWork_.erase(peer.id());
    if (!lane.running_) return;
    if (auto endpoint = lane.endpointFor(peer.id())) lane.connectOutgoing(peer, *endpoint, true);
  });
}

void PeerTransport::cancelReconnectWork(const Uuid& peer) {
  if (auto work = reconnectWork_.find(peer); work != reconnectWork_.end()) {
    work->second->cancel();
    reconnectWork_.erase(work);
  }
}

void PeerTransport::raiseAttempts(const Uuid& peer) { reconnectAttempts_[peer] += 1; }

// --- outgoing attempts ---

void PeerTransport::connect(const TrustedPeer& peer, const net::Endpoint& endpoint) {
  if (auto nested = inputLane(); nested && nested->options().listenPort != 0) {
    nested->connect(peer, net::Endpoint{endpoint.address, nested->options().listenPort});
  }
  async([peer, endpoint](PeerTransport& lane) {
    if (const TrustedPeer* trusted = lane.trustedExactly(peer)) {
      lane.connectOutgoing(*trusted, endpoint, false);
    } else {
      lane.status(LaneStatus::pairFirst);
    }
  });
}

void PeerTransport::connectOutgoing(const TrustedPeer& peer, const Route& route, bool automatic) {
  assertOnQueue();
  if (!running_ && !options_.loopbackOnly) return;
  const Uuid id = peer.id();
  if (channels_.contains(id) || connecting_.contains(id)) return;
  cancelReconnectWork(id);
  const std::uint64_t number = ++attemptNumber_;
  // The time-out covers resolving the service as well as connecting.
  auto timeout = after(kConnectTimeout, [peer, number, automatic](PeerTransport& lane) {
    auto attempt = lane.connecting_.find(peer.id());
    if (attempt == lane.connecting_.end() || attempt->second.number != number) return;
    lane.record(DiagnosticCode::connectTimedOut, peer.id());
    lane.outgoingFailed(peer, automatic);
  });
  connecting_[id] = Attempt{.number = number, .timeout = timeout};
  logger_.debug(
      "Dialling lane={} peer={} resolving={}",
      {pub(lane()), pub(id.toString()), pub(std::holds_alternative<net::Endpoint>(route) ? "false" : "true")});
  if (const auto* endpoint = std::get_if<net::Endpoint>(&route)) return dial(peer, *endpoint, automatic);
  const auto& instance = std::get<platform::ServiceInstance>(route);
  if (!discovery_) return outgoingFailed(peer, automatic);
  // The outcome arrives on the lane queue, and none once the attempt is gone.
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  connecting_[id].resolution = discovery_->resolve(
      instance, [weak, peer, number, automatic](const auto& outcome) {
        if (auto self = live(weak)) self->resolved(peer, number, automatic, outcome);
      });
}

void PeerTransport::resolved(const TrustedPeer& peer, std::uint64_t number, bool automatic,
                             const std::expected<platform::ResolvedService, platform::PlatformError>& outcome) {
  auto attempt = connecting_.find(peer.id());
  if (attempt == connecting_.end() || attempt->second.number != number) return;
  logger_.debug("Resolved lane={} peer={} found={}",
                {pub(lane()), pub(peer.id().toString()), pub(outcome.has_value() ? "true" : "false")});
  // Only an IPv4 address in its canonical form is ever dialled.
  std::optional<net::Endpoint> endpoint;
  if (outcome) endpoint = net::Endpoint::parse(outcome->host, outcome->port);
  if (!endpoint) return outgoingFailed(peer, automatic);
  dial(peer, *endpoint, automatic);
}

void PeerTransport::dial(const TrustedPeer& peer, const net::Endpoint& endpoint, bool automatic) {
  auto connection = services_.network.connect(endpoint, parameters(peer), ioQueue());
  const net::Connection* key = connection.get();
  connecting_[peer.id()].connection = connection;
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  connection->setStateHandler([weak, peer, key, automatic](const ConnectionState& state) {
    if (auto self = live(weak)) self->outgoingState(peer, key, automatic, state);
  });
  connection->start();
}

void PeerTransport::cancelAttempt(Attempt& attempt) {
  attempt.timeout->cancel();
  if (attempt.parkedGrace) attempt.parkedGrace->cancel();
  attempt.resolution.reset();
  for (auto* connection : {&attempt.connection, &attempt.parkedIncoming}) {
    if (!*connection) continue;
    (*connection)->setStateHandler(nullptr);
    (*connection)->cancel();
  }
}

bool PeerTransport::dialsFirst(const Uuid& peer) const { return identity_->id().toString() < peer.toString(); }

void PeerTransport::park(Attempt& attempt, std::shared_ptr<net::Connection> connection, const Uuid& peer) {
  if (attempt.parkedIncoming) {
    attempt.parkedIncoming->setStateHandler(nullptr);
    attempt.parkedIncoming->cancel();
  }
  attempt.parkedIncoming = connection;
  const std::uint64_t number = attempt.number;
  const net::Connection* key = connection.get();
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  connection->setStateHandler([weak, peer, number, key](const ConnectionState& state) {
    auto self = live(weak);
    if (!self || (state.phase != ConnectionState::Phase::failed && state.phase != ConnectionState::Phase::cancelled))
      return;
    auto found = self->connecting_.find(peer);
    if (found == self->connecting_.end() || found->second.number != number) return;
    if (found->second.parkedIncoming.get() == key) found->second.parkedIncoming.reset();
  });
  if (attempt.parkedGrace) attempt.parkedGrace->cancel();
  attempt.parkedGrace = after(kParkedGrace, [peer, number, key](PeerTransport& lane) {
    auto found = lane.connecting_.find(peer);
    if (found == lane.connecting_.end() || found->second.number != number) return;
    if (found->second.parkedIncoming.get() == key) lane.takeParked(peer);
  });
}

void PeerTransport::takeParked(const Uuid& peer) {
  auto found = connecting_.find(peer);
  if (found == connecting_.end()) return;
  auto own = std::move(found->second);
  connecting_.erase(found);
  auto parked = std::exchange(own.parkedIncoming, nullptr);
  cancelAttempt(own);
  if (parked && parked->state().phase == ConnectionState::Phase::ready) attach(parked, peer, false, true);
}

void PeerTransport::outgoingState(const TrustedPeer& peer, const net::Connection* connection, bool automatic,
                                  const ConnectionState& state) {
  auto attempt = connecting_.find(peer.id());
  if (attempt == connecting_.end() || attempt->second.connection.get() != connection) return;
  switch (state.phase) {
    case ConnectionState::Phase::waiting:
      if (state.error && isLocalNetworkDenied(*state.error)) {
        record(DiagnosticCode::connectionWaiting, peer.id());
        status(LaneStatus::localNetworkBlocked);
      }
      break;
    case ConnectionState::Phase::ready: {
      logger_.debug("Outgoing connection ready lane={} peer={} parked={}",
                    {pub(lane()), pub(peer.id().toString()), pub(attempt->second.parkedIncoming ? "true" : "false")});
      auto own = std::move(attempt->second);
      connecting_.erase(attempt);
      own.timeout->cancel();
      if (own.parkedGrace) own.parkedGrace->cancel();
      attach(own.connection, peer.id(), true, true);
      if (own.parkedIncoming) {
        record(DiagnosticCode::duplicateConnection, peer.id());
        own.parkedIncoming->setStateHandler(nullptr);
        own.parkedIncoming->cancel();
      }
      break;
    }
    case ConnectionState::Phase::failed:
    case ConnectionState::Phase::cancelled:
      logger_.debug("Dial failed lane={} peer={} error={}",
                    {pub(lane()), pub(peer.id().toString()), pub(static_cast<std::int64_t>(diagnosticError(state)))});
      services_.recorder.record(DiagnosticCode::connectFailed, peer.id(), lane(), diagnosticError(state));
      outgoingFailed(peer, automatic);
      break;
    default:
      break;
  }
}

void PeerTransport::outgoingFailed(const TrustedPeer& peer, bool automatic) {
  const Uuid id = peer.id();
  if (auto attempt = connecting_.find(id); attempt != connecting_.end()) {
    auto own = std::move(attempt->second);
    connecting_.erase(attempt);
    // The peer's own connection is there: it becomes the channel, and the
    // peer counts as reached.
    if (own.parkedIncoming && own.parkedIncoming->state().phase == ConnectionState::Phase::ready) {
      connecting_.emplace(id, std::move(own));
      return takeParked(id);
    }
    cancelAttempt(own);
  }
  connectionIssue(id);
  if (onLaneClosed) onLaneClosed(id);
  postMain([id](PeerTransport& lane) {
    if (lane.onClosed) lane.onClosed(id);
  });
  if (automatic) {
    raiseAttempts(id);
    if (endpointFor(id)) scheduleReconnect(peer, false);
  }
}

void PeerTransport::connectionIssue(const Uuid& peer) {
  if (options_.kind != LaneKind::messages && options_.kind != LaneKind::control) return;
  postMain([peer](PeerTransport& lane) {
    if (lane.onConnectionIssue) lane.onConnectionIssue(peer);
  });
}

// --- security ---

net::SecurityParameters PeerTransport::parameters(std::optional<TrustedPeer> expected) {
  net::SecurityParameters parameters;
  parameters.identity = &identity_->identity();
  parameters.transport = datagrams() ? net::Transport::datagram : net::Transport::stream;
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  parameters.verify = [weak, expected = std::move(expected)](const net::PresentedCertificates& presented) {
    auto self = live(weak);
    return self && self->verify(presented, expected);
  };
  return parameters;
}

bool PeerTransport::verify(const net::PresentedCertificates& presented, const std::optional<TrustedPeer>& expected) {
  if (presented.leaf.empty()) return false;
  std::vector<TrustedPeer> candidates = expected ? std::vector<TrustedPeer>{*expected} : peers_;
  for (const auto& candidate : candidates) {
    if (candidate.certificate() != presented.leaf) continue;
    Date at = services_.wallClock ? services_.wallClock() : Date::now();
    bool valid = services_.evaluateAnchor && services_.evaluateAnchor(presented.leaf, at);
    if (!valid) record(DiagnosticCode::certificateInvalid, candidate.id());
    return valid;
  }
  if (expected) record(DiagnosticCode::certificateRejected, expected->id());
  return false;
}

// --- channels ---

bool PeerTransport::tieBreakKeepsExisting(const Channel& existing, const Uuid& peer, bool newLocallyInitiated) const {
  std::string local = identity_->id().toString();
  std::string remote = peer.toString();
  if (newLocallyInitiated) {
    // Outgoing meets outgoing: the newer one wins. Outgoing meets incoming:
    // keep the incoming one when the peer's identity sorts lower (or is ours).
    return !existing.locallyInitiated && !(local < remote);
  }
  if (!existing.locallyInitiated) return false;
  bool fresh = datagrams() || now() - existing.lastReceiveAt < kFreshChannelWindow;
  return fresh && local < remote;
}

void PeerTransport::attach(std::shared_ptr<net::Connection> connection, const Uuid& peer, bool locallyInitiated,
                           bool alreadyReady) {
  assertOnQueue();
  cancelReconnectWork(peer);
  reconnectAttempts_[peer] = 0;
  if (auto existing = channelFor(peer); existing && existing->connection != connection) {
    if (tieBreakKeepsExisting(*existing, peer, locallyInitiated)) {
      logger_.info("Duplicate connection refused lane={} peer={} outgoing={}",
                   {pub(lane()), pub(peer.toString()), pub(locallyInitiated ? "true" : "false")});
      record(DiagnosticCode::duplicateConnection, peer);
      connection->setStateHandler(nullptr);
      connection->cancel();
      return;
    }
    if (existing->helloReceived) {
      close(existing, "replaced");
    } else {
      dropUnannounced(existing);
    }
    cancelReconnectWork(peer);
    reconnectAttempts_[peer] = 0;
  }
  auto channel = std::make_shared<Channel>(std::move(connection), peer, locallyInitiated,
                                           carriesVideo(options_.kind) ? kVideoFrameLimit : FrameDecoder::maximumPayload, now());
  channels_[peer] = channel;
  publishChannelAddresses();
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  std::weak_ptr<Channel> weakChannel = channel;
  channel->connection->setStateHandler([weak, weakChannel](const ConnectionState& state) {
    auto self = live(weak);
    auto channel = weakChannel.lock();
    if (self && channel && self->isCurrent(channel)) self->channelState(channel, state);
  });
  if (alreadyReady) {
    ready(channel);
  } else {
    channel->connection->start();
  }
  after(kHelloTimeout, [weakChannel](PeerTransport& lane) {
    auto channel = weakChannel.lock();
    if (channel && !channel->helloReceived) lane.close(channel, "no hello");
  });
}

void PeerTransport::dropUnannounced(const std::shared_ptr<Channel>& channel) {
  logger_.debug("Unannounced channel replaced lane={} peer={}", {pub(lane()), pub(channel->peerID.toString())});
  channels_.erase(channel->peerID);
  publishChannelAddresses();
  record(DiagnosticCode::duplicateConnection, channel->peerID);
  if (inputRoute_) inputRoute_->close(channel->peerID);
  channel->connection->setStateHandler(nullptr);
  channel->connection->cancel();
}

void PeerTransport::channelState(const std::shared_ptr<Channel>& channel, const ConnectionState& state) {
  switch (state.phase) {
    case ConnectionState::Phase::ready:
      ready(channel);
      break;
    case ConnectionState::Phase::failed:
      close(channel, "connection failed");
      break;
    case ConnectionState::Phase::cancelled:
      close(channel, "connection cancelled");
      break;
    case ConnectionState::Phase::waiting:
      // The route refuses traffic for now: reconnect over whatever works.
      // Connections here report no separate loss of viability; a channel
      // whose interfaces vanish is caught by the path handler instead.
      recoverPath(channel);
      break;
    default:
      break;
  }
}

void PeerTransport::close(const std::shared_ptr<Channel>& channel, std::string_view cause) {
  assertOnQueue();
  if (!isCurrent(channel)) {
    channel->connection->setStateHandler(nullptr);
    channel->connection->cancel();
    return;
  }
  const Uuid peer = channel->peerID;
  logger_.info("Channel closed lane={} peer={} cause={} helloReceived={}",
               {pub(lane()), pub(peer.toString()), pub(cause), pub(channel->helloReceived ? "true" : "false")});
  channels_.erase(peer);
  publishChannelAddresses();
  record(DiagnosticCode::transportClosed, peer);
  if (inputRoute_) inputRoute_->close(peer);
  channel->connection->setStateHandler(nullptr);
  channel->connection->cancel();
  if (onLaneClosed) onLaneClosed(peer);
  postMain([peer](PeerTransport& lane) {
    if (lane.onClosed) lane.onClosed(peer);
  });
  if (running_ && options_.reconnectAutomatically) {
    const TrustedPeer* trusted = trustedById(peer);
    if (trusted != nullptr && endpointFor(peer)) {
      raiseAttempts(peer);
      scheduleReconnect(TrustedPeer(*trusted), false);
    }
  }
}

}  // namespace quandrel
