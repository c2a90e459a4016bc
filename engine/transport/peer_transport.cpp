#include "engine/transport/peer_transport.h"

#include <cassert>
#include <thread>

#include "engine/transport/net/anchor_evaluation.h"
#include "engine/transport/net/endpoint.h"
#include "engine/transport/peer_transport_channel.h"

namespace quandrel {

std::shared_ptr<PeerTransport> PeerTransport::make(std::shared_ptr<const DeviceIdentity> identity, Options options,
                                                   Services services) {
  std::shared_ptr<PeerTransport> lane(new PeerTransport(std::move(identity), std::move(options), std::move(services)));
  lane->makeInputLane();
  // The owner's handle is separate from the references handlers take: when the
  // owner lets go of its last handle, the lane is released at once (blocking
  // until its queue is idle), however long a handler still holds the object.
  PeerTransport* raw = lane.get();
  return std::shared_ptr<PeerTransport>(raw, [lane = std::move(lane)](PeerTransport* released) mutable {
    released->release();
    lane.reset();
  });
}

std::shared_ptr<PeerTransport> PeerTransport::live(const std::weak_ptr<PeerTransport>& weak) {
  auto lane = weak.lock();
  if (lane && lane->released_.load(std::memory_order_acquire)) return nullptr;
  return lane;
}

void PeerTransport::releaseOnQueue() {
  released_.store(true, std::memory_order_release);
  for (auto& [peer, work] : reconnectWork_) work->cancel();
  reconnectWork_.clear();
  cancelInputRetry();
  for (auto& [key, entry] : pending_) entry.timeout->cancel();
  for (auto& [peer, attempt] : connecting_) attempt.timeout->cancel();
  channels_.clear();
  pending_.clear();
  connecting_.clear();
  listener_.reset();
  advertisement_.reset();
  browser_.reset();
  stopPathMonitoring();
}

void PeerTransport::release() {
  if (!runtime_ || released_.load(std::memory_order_acquire)) return;
  if (runtime_->queue().isCurrent()) {
    // Released from one of its own callbacks: the queue cannot be joined from
    // here, so the destructor finishes the job.
    releaseOnQueue();
    inputLane_.reset();
    return;
  }
  runtime_->networkQueue().sync([this] { releaseOnQueue(); });
  // Completions that the released connections posted run now (they report
  // false), so every send completion still fires exactly once.
  runtime_->networkQueue().sync([] {});
  // Every handler from here on finds the lane released; the nested lane goes
  // the same way, then the queue's thread is joined.
  inputLane_.reset();
  runtime_.reset();
}

PeerTransport::PeerTransport(std::shared_ptr<const DeviceIdentity> identity, Options options, Services services)
    : identity_(std::move(identity)),
      options_(std::move(options)),
      services_(std::move(services)),
      runtime_(services_.makeRuntime(std::string(kQueueLabelPrefix) + std::to_string(options_.listenPort),
                                     options_.qos)),
      recorder_(services_.recorder != nullptr ? *services_.recorder : DiagnosticRecorder::shared()) {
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

PeerTransport::~PeerTransport() {
  if (!runtime_) return;
  // Network objects belong to the lane's queue: they are released there.
  auto release = [this] { releaseOnQueue(); };
  if (runtime_->queue().isCurrent()) {
    release();
    // A queue cannot join its own thread: when the last reference goes away
    // on the lane's own queue, the runtime is torn down on a helper thread.
    std::thread([runtime = std::move(runtime_)]() mutable { runtime.reset(); }).detach();
  } else {
    runtime_->networkQueue().sync(release);
  }
}

void PeerTransport::makeInputLane() {
  if (!options_.binaryInput || options_.datagrams) return;
  Options nested;
  nested.loopbackOnly = options_.loopbackOnly;
  nested.listenPort = options_.inputPort;
  nested.discover = options_.discover;
  nested.serviceType = std::string(kInputServiceType);
  nested.reconnectAutomatically = options_.reconnectAutomatically;
  nested.qos = QualityOfService::userInteractive;
  nested.binaryVideo = false;
  nested.datagrams = true;
  nested.binaryInput = true;
  nested.inputPort = kInputLanePort;
  inputLane_ = make(identity_, std::move(nested), services_);

  std::weak_ptr<PeerTransport> weak = weak_from_this();
  inputLane_->onReady = [weak](const Uuid& peer, const Uuid&) {
    if (auto self = live(weak)) {
      self->onQueue([peer](PeerTransport& lane) {
        lane.inputDatagramReady_.insert(peer);
        lane.scheduleInputRetry();
      });
    }
  };
  inputLane_->onClosed = [weak](const Uuid& peer) {
    if (auto self = live(weak)) {
      self->onQueue([peer](PeerTransport& lane) {
        lane.inputDatagramReady_.erase(peer);
        if (auto channel = lane.channelFor(peer); channel && lane.hasPendingInput(*channel)) lane.fallbackInput(channel);
      });
    }
  };
  inputLane_->onBinary = [weak](const Uuid& peer, const Bytes& record) {
    if (auto self = live(weak)) {
      self->onQueue([peer, record](PeerTransport& lane) {
        auto channel = lane.channelFor(peer);
        if (!channel || !channel->helloReceived || channel->inputVersion != 1) return;
        try {
          lane.consumeInput(record, channel, true);
        } catch (...) {
          // Input arriving over the datagram lane never closes the control channel.
        }
      });
    }
  };
}

// --- queue, timers, reports ---

void PeerTransport::assertOnQueue() const { assert(queue().isCurrent()); }

void PeerTransport::onQueue(std::function<void(PeerTransport&)> fn) {
  if (released_.load(std::memory_order_acquire)) return;
  queue().async([weak = weak_from_this(), fn = std::move(fn)] {
    if (auto self = live(weak)) fn(*self);
  });
}

std::shared_ptr<WorkItem> PeerTransport::after(double seconds, std::function<void(PeerTransport&)> fn) {
  auto handle = std::make_shared<WorkItem>();
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  auto timer = runtime_->scheduler().after(seconds, [weak, handle, fn = std::move(fn)] {
    auto self = live(weak);
    if (!self || handle->isCancelled()) return;
    auto run = [weak, handle, fn] {
      auto lane = live(weak);
      if (lane && !handle->isCancelled()) fn(*lane);
    };
    if (self->queue().isCurrent()) {
      run();
    } else {
      self->queue().async(std::move(run));
    }
  });
  handle->setCancelHook([timer] { timer->cancel(); });
  return handle;
}

void PeerTransport::postMain(std::function<void()> fn) {
  // A released lane reports nothing more, also what it posted before.
  if (released_.load(std::memory_order_acquire)) return;
  services_.mainQueue.async([weak = weak_from_this(), fn = std::move(fn)] {
    if (live(weak)) fn();
  });
}

void PeerTransport::status(std::string_view text) {
  postMain([callback = onStatus, text = std::string(text)] {
    if (callback) callback(text);
  });
}

void PeerTransport::record(DiagnosticCode code, const Uuid& peer) { recorder_.record(code, peer, lane(), 0); }

// --- start and stop ---

void PeerTransport::start() {
  if (inputLane_) inputLane_->start();
  onQueue([](PeerTransport& lane) { lane.startOnQueue(); });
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
  // Peers with a fallback endpoint kept across a stop are dialled at once,
  // without waiting for the first browse results (a lane may not browse).
  connectDiscoveredPeers();
}

void PeerTransport::stop(std::function<void()> completion) {
  if (inputLane_) inputLane_->stop();
  onQueue([completion = std::move(completion)](PeerTransport& lane) mutable { lane.stopOnQueue(std::move(completion)); });
}

void PeerTransport::stopOnQueue(std::function<void()> completion) {
  assertOnQueue();
  cancelInputRetry();
  inputDatagramReady_.clear();
  running_ = false;
  stopPathMonitoring();
  stopListening();
  stopBrowser();
  for (const auto& channel : channelSnapshot()) close(channel);
  cancelAllPendingAndConnecting();
  for (auto& [peer, work] : reconnectWork_) work->cancel();
  reconnectWork_.clear();
  reconnectAttempts_.clear();
  discoveredEndpoints_.clear();
  if (completion) postMain(std::move(completion));
}

void PeerTransport::cancelAllPendingAndConnecting() {
  cancelPending();
  cancelConnecting();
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
  for (auto& [peer, attempt] : connecting) {
    attempt.timeout->cancel();
    attempt.connection->setStateHandler(nullptr);
    attempt.connection->cancel();
  }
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

  auto made = services_.network.listen(options_.listenPort, parameters(std::nullopt), options_.loopbackOnly,
                                       runtime_->networkQueue());
  if (!made) {
    status(kStatusCannotStart);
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
        status(kStatusListening);
        postMain([callback = onListening, port = *port] {
          if (callback) callback(port);
        });
      }
      break;
    case ConnectionState::Phase::failed:
      status(kStatusCannotListen);
      break;
    case ConnectionState::Phase::waiting:
      if (state.error && isLocalNetworkDenied(*state.error)) status(kStatusLocalNetworkBlocked);
      break;
    default:
      break;
  }
}

void PeerTransport::acceptIncoming(const std::shared_ptr<net::Connection>& connection) {
  assertOnQueue();
  if (pending_.size() >= kMaximumPendingIncoming) {
    connection->cancel();
    return;
  }
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  std::weak_ptr<net::Connection> weakConnection = connection;
  auto timeout = after(kPendingIncomingTimeout, [weakConnection](PeerTransport& lane) {
    auto connection = weakConnection.lock();
    if (connection && lane.pending_.contains(connection.get())) lane.removePending(connection.get(), true);
  });
  pending_[connection.get()] = PendingIncoming{connection, timeout};
  connection->setStateHandler([weak, weakConnection](const ConnectionState& state) {
    auto self = live(weak);
    auto connection = weakConnection.lock();
    if (self && connection) self->incomingState(connection, state);
  });
  connection->start();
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

void PeerTransport::incomingState(const std::shared_ptr<net::Connection>& connection, const ConnectionState& state) {
  switch (state.phase) {
    case ConnectionState::Phase::ready: {
      removePending(connection.get(), false);
      auto leaf = connection->peerCertificate();
      const TrustedPeer* peer = nullptr;
      if (leaf) {
        for (const auto& candidate : peers_) {
          if (candidate.certificate() == *leaf) {
            peer = &candidate;
            break;
          }
        }
      }
      if (peer == nullptr) {
        connection->setStateHandler(nullptr);
        connection->cancel();
        return;
      }
      Uuid id = peer->id();
      if (auto attempt = connecting_.find(id); attempt != connecting_.end()) {
        auto own = std::move(attempt->second);
        connecting_.erase(attempt);
        own.timeout->cancel();
        own.connection->setStateHandler(nullptr);
        own.connection->cancel();
      }
      attach(connection, id, false, true);
      break;
    }
    case ConnectionState::Phase::failed:
      removePending(connection.get(), true);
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
