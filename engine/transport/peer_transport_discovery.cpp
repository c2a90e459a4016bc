// Discovery and path recovery: the browser and the nearby list it reports,
// network path monitoring through the shared observer, and the recovery of
// channels whose route went away.

#include <algorithm>
#include <set>

#include "engine/transport/net/endpoint.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_channel.h"

namespace quandrel {

// --- browser ---

void PeerTransport::startBrowser() {
  assertOnQueue();
  if (options_.loopbackOnly || !options_.discover || !discovery_) return;
  stopBrowser();
  // Both callbacks arrive on the lane queue, and none once `browser_` is gone.
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  auto results = [weak](const std::vector<platform::DiscoveredService>& services) {
    if (auto self = live(weak); self && self->running_) self->browseResults(services);
  };
  auto state = [weak](platform::BrowseState state, bool accessDenied) {
    // Only a refusal of local-network access is worth telling the user; the
    // browse is not restarted either way.
    bool refused = state == platform::BrowseState::failed || state == platform::BrowseState::waiting;
    if (!refused || !accessDenied) return;
    if (auto self = live(weak); self && self->running_) self->status(LaneStatus::localNetworkBlocked);
  };
  browser_ = discovery_->browse(options_.serviceType, std::move(results), std::move(state));
}

void PeerTransport::stopBrowser() { browser_.reset(); }

void PeerTransport::browseResults(const std::vector<platform::DiscoveredService>& results) {
  assertOnQueue();
  const std::string own = identity_->id().toString();
  std::vector<NearbyPeer> nearby;
  std::set<Uuid> seen;
  // Peers seen for the first time, or at a new address.
  std::vector<Uuid> appeared;
  for (const auto& service : results) {
    if (service.instanceName == own) continue;
    auto id = Uuid::fromString(service.instanceName);
    if (!id || seen.contains(*id)) continue;
    // A result the browse has not resolved to an IPv4 address is listed all
    // the same; connecting resolves it then.
    ServiceEndpoint endpoint{service.instance(), std::nullopt};
    if (service.host) endpoint.address = net::Endpoint::parse(*service.host, service.port);
    auto known = discoveredEndpoints_.find(*id);
    if (known == discoveredEndpoints_.end() || known->second != endpoint) {
      logger_.debug("Discovered peer lane={} peer={} resolved={}",
                    {pub(lane()), pub(id->toString()), pub(endpoint.address ? "true" : "false")});
    }
    if (known == discoveredEndpoints_.end() || (endpoint.address && known->second.address != endpoint.address)) {
      appeared.push_back(*id);
    }
    discoveredEndpoints_[*id] = endpoint;
    seen.insert(*id);
    const TrustedPeer* peer = trustedById(*id);
    nearby.push_back(NearbyPeer{service.instanceName, peer != nullptr ? peer->name() : service.instanceName, endpoint});
  }
  std::stable_sort(nearby.begin(), nearby.end(), [](const NearbyPeer& a, const NearbyPeer& b) { return a.id < b.id; });
  std::erase_if(discoveredEndpoints_, [&](const auto& entry) { return !seen.contains(entry.first); });
  postMain([nearby = std::move(nearby)](PeerTransport& lane) {
    if (lane.onNearby) lane.onNearby(nearby);
  });
  for (const Uuid& id : appeared) dialAppeared(id);
  connectDiscoveredPeers();
}

// A peer waiting out the back-off of failed attempts that now shows up (it
// was not running, or moved) is dialled at once, over what discovery found
// first, as after a path change: its failures said nothing about it as it
// is now. Each appearance dials once; later failures back off as before.
void PeerTransport::dialAppeared(const Uuid& peer) {
  if (!running_ || !options_.reconnectAutomatically || options_.loopbackOnly) return;
  const TrustedPeer* trusted = trustedById(peer);
  if (trusted == nullptr || channels_.contains(peer) || connecting_.contains(peer)) return;
  auto attempts = reconnectAttempts_.find(peer);
  if (attempts == reconnectAttempts_.end() || attempts->second == 0) return;
  cancelReconnectWork(peer);
  attempts->second = 1;
  scheduleReconnect(TrustedPeer(*trusted), true);
}

// --- path monitoring ---

void PeerTransport::startPathMonitoring() {
  assertOnQueue();
  if (options_.loopbackOnly || !options_.reconnectAutomatically) return;
  stopPathMonitoring();
  // Snapshots arrive on the lane queue, and none once the subscription is gone.
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  pathSubscription_ = services_.pathObserver.subscribe(queue(), [weak](const NetworkPathSnapshot& snapshot) {
    if (auto self = live(weak)) self->pathChanged(snapshot);
  });
}

void PeerTransport::stopPathMonitoring() {
  pathSubscription_.reset();
  networkPath_.reset();
}

void PeerTransport::pathChanged(const NetworkPathSnapshot& snapshot) {
  assertOnQueue();
  if (!pathSubscription_ || !running_) return;
  std::optional<NetworkPathSnapshot> old = std::move(networkPath_);
  networkPath_ = snapshot;
  // The first snapshot after a start only records where the lane stands.
  if (!old) return;
  if (*old != snapshot) {
    postMain([](PeerTransport& lane) {
      if (lane.onNetworkChange) lane.onNetworkChange();
    });
  }
  if (old->available == snapshot.available || !snapshot.satisfied) return;

  // A channel whose interfaces all went away will never carry traffic again.
  // This check also stands in for a connection-level viability report, which
  // the network layer does not have.
  for (const auto& channel : channelSnapshot()) {
    auto names = channel->connection->interfaceNames();
    if (names.empty()) continue;
    bool shared = std::any_of(names.begin(), names.end(),
                              [&](const std::string& name) { return snapshot.available.contains(name); });
    if (!shared) recoverPath(channel);
  }

  // Attempts under way started on the old path: start over on the new one.
  cancelConnecting();
  for (const auto& peer : std::vector<TrustedPeer>(peers_)) {
    const Uuid id = peer.id();
    if (channels_.contains(id)) continue;
    cancelReconnectWork(id);
    reconnectAttempts_[id] = 1;
    if (endpointFor(id)) scheduleReconnect(peer, true);
  }
}

// --- recovery ---

void PeerTransport::recoverPath(const std::shared_ptr<Channel>& channel) {
  assertOnQueue();
  if (!running_ || !options_.reconnectAutomatically || options_.loopbackOnly) return;
  if (!channel->ready || !isCurrent(channel)) return;
  const Uuid peer = channel->peerID;
  logger_.notice("Network route lost; reconnecting lane={} peer={}", {pub(lane()), pub(peer.toString())});
  close(channel, "route lost");
  cancelReconnectWork(peer);
  // An odd count makes the next attempt try the discovered route first.
  reconnectAttempts_[peer] = 1;
  const TrustedPeer* trusted = trustedById(peer);
  if (trusted != nullptr && endpointFor(peer)) scheduleReconnect(TrustedPeer(*trusted), true);
}

}  // namespace quandrel
