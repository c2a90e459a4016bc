// Discovery and path recovery: the browser and the nearby list it reports,
// network path monitoring through the shared observer, and the recovery of
// channels whose route went away.

#include <algorithm>
#include <mutex>
#include <set>

#include "engine/transport/net/endpoint.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_channel.h"

namespace quandrel {

namespace {

// The observer's side of every lane's subscription: runs what the observer
// hands it at once, on the observer's queue. It is never destroyed, because
// the observer keeps a plain reference to it for as long as it likes; the
// relay below decides whether a snapshot still reaches a lane.
class ObserverSideExecutor final : public Executor {
public:
  void async(std::function<void()> fn) override { fn(); }
  bool isCurrent() const override { return false; }
};

Executor& observerSide() {
  static ObserverSideExecutor* const executor = new ObserverSideExecutor();
  return *executor;
}

}  // namespace

// Hands snapshots from the observer's queue to the lane queue while the lane
// watches the path. `detach` (lane queue, or the lane's release) ends that;
// the lock makes sure no hop is half-way through once it returns, so the
// lane's queue may then go away however late the observer still delivers.
struct PeerTransport::PathRelay {
  std::mutex mutex;
  Executor* queue = nullptr;
  std::weak_ptr<PeerTransport> lane;

  void forward(const Uuid& token, const NetworkPathSnapshot& snapshot) {
    std::lock_guard lock(mutex);
    if (queue == nullptr) return;
    queue->async([weak = lane, token, snapshot] {
      if (auto self = live(weak)) self->pathChanged(token, snapshot);
    });
  }

  void detach() {
    std::lock_guard lock(mutex);
    queue = nullptr;
  }
};

// --- browser ---

void PeerTransport::startBrowser() {
  assertOnQueue();
  if (options_.loopbackOnly || !options_.discover || services_.discovery == nullptr) return;
  stopBrowser();
  const std::uint64_t generation = ++browseGeneration_;
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  // Both callbacks run on the discovery backend's thread: they only hop.
  auto results = [weak, generation](const std::vector<platform::DiscoveredService>& services) {
    if (auto self = live(weak)) {
      self->async([generation, services](PeerTransport& lane) {
        if (lane.running_ && lane.browser_ && lane.browseGeneration_ == generation) lane.browseResults(services);
      });
    }
  };
  auto state = [weak, generation](platform::BrowseState state, bool accessDenied) {
    // Only a refusal of local-network access is worth telling the user; the
    // browse is not restarted either way.
    bool refused = state == platform::BrowseState::failed || state == platform::BrowseState::waiting;
    if (!refused || !accessDenied) return;
    if (auto self = live(weak)) {
      self->async([generation](PeerTransport& lane) {
        if (lane.running_ && lane.browser_ && lane.browseGeneration_ == generation) {
          lane.status(LaneStatus::localNetworkBlocked);
        }
      });
    }
  };
  browser_ = services_.discovery->browse(options_.serviceType, std::move(results), std::move(state));
}

void PeerTransport::stopBrowser() {
  ++browseGeneration_;
  if (!browser_) return;
  // Once stop returns the backend calls neither callback again.
  browser_->stop();
  browser_.reset();
}

void PeerTransport::browseResults(const std::vector<platform::DiscoveredService>& results) {
  assertOnQueue();
  const std::string own = identity_->id().toString();
  std::vector<NearbyPeer> nearby;
  std::set<Uuid> seen;
  for (const auto& service : results) {
    if (service.instanceName == own) continue;
    auto id = Uuid::fromString(service.instanceName);
    if (!id) continue;
    // A result without a resolved IPv4 address is no endpoint to connect to.
    if (!service.host) continue;
    auto endpoint = net::Endpoint::parse(*service.host, service.port);
    if (!endpoint) continue;
    discoveredEndpoints_[*id] = *endpoint;
    seen.insert(*id);
    const TrustedPeer* peer = trustedById(*id);
    nearby.push_back(NearbyPeer{service.instanceName, peer != nullptr ? peer->name() : service.instanceName, *endpoint});
  }
  std::stable_sort(nearby.begin(), nearby.end(), [](const NearbyPeer& a, const NearbyPeer& b) { return a.id < b.id; });
  std::erase_if(discoveredEndpoints_, [&](const auto& entry) { return !seen.contains(entry.first); });
  postMain([nearby = std::move(nearby)](PeerTransport& lane) {
    if (lane.onNearby) lane.onNearby(nearby);
  });
  connectDiscoveredPeers();
}

// --- path monitoring ---

SharedNetworkPathObserver& PeerTransport::pathObserver() const {
  return services_.pathObserver != nullptr ? *services_.pathObserver : SharedNetworkPathObserver::shared();
}

void PeerTransport::startPathMonitoring() {
  assertOnQueue();
  if (options_.loopbackOnly || !options_.reconnectAutomatically) return;
  stopPathMonitoring();
  const Uuid token = Uuid::random();
  pathSubscription_ = token;
  pathRelay_ = std::make_shared<PathRelay>();
  pathRelay_->queue = &queue();
  pathRelay_->lane = weak_from_this();
  pathObserver().subscribe(token, observerSide(), [relay = pathRelay_, token](const NetworkPathSnapshot& snapshot) {
    relay->forward(token, snapshot);
  });
}

void PeerTransport::stopPathMonitoring() {
  if (pathRelay_) {
    pathRelay_->detach();
    pathRelay_.reset();
  }
  if (pathSubscription_) {
    pathObserver().unsubscribe(*pathSubscription_);
    pathSubscription_.reset();
  }
  networkPath_.reset();
}

void PeerTransport::pathChanged(const Uuid& token, const NetworkPathSnapshot& snapshot) {
  assertOnQueue();
  if (pathSubscription_ != token || !running_) return;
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
  close(channel);
  cancelReconnectWork(peer);
  // An odd count makes the next attempt try the discovered route first.
  reconnectAttempts_[peer] = 1;
  const TrustedPeer* trusted = trustedById(peer);
  if (trusted != nullptr && endpointFor(peer)) scheduleReconnect(TrustedPeer(*trusted), true);
}

}  // namespace quandrel
