// The coordinator itself: construction and the two lanes, what arrives on
// each, trust, start and stop, status and the small queries. View messages,
// the viewing side and the endings are in the files beside it.

#include "engine/remoteview/remote_view_coordinator.h"

#include <algorithm>
#include <cmath>

#include "engine/transport/coordinator_lane.h"
#include "engine/transport/net/endpoint.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/binary_video.h"
#include "engine/wire/wire_command.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

bool startsWith(const Bytes& payload, const std::array<std::uint8_t, 4>& magic) {
  return payload.size() >= magic.size() && std::equal(magic.begin(), magic.end(), payload.begin());
}

}  // namespace

std::shared_ptr<RemoteViewCoordinator> RemoteViewCoordinator::make(std::shared_ptr<const DeviceIdentity> identity,
                                                                   Options options, Services services) {
  auto coordinator = adopt(std::shared_ptr<RemoteViewCoordinator>(
      new RemoteViewCoordinator(std::move(identity), std::move(options), std::move(services))));
  coordinator->wireLanes();
  return coordinator;
}

RemoteViewCoordinator::RemoteViewCoordinator(std::shared_ptr<const DeviceIdentity> identity, Options options,
                                             Services services)
    : Engine(services.lane.makeQueue(std::string(kQueueLabel), QueuePriority::userInteractive),
             services.lane.mainQueue),
      identity_(std::move(identity)),
      options_([&options] {
        // Also refuses NaN: the comparison is false for it.
        if (!(options.firstFrameTimeout >= kMinimumFirstFrameTimeout)) {
          options.firstFrameTimeout = kMinimumFirstFrameTimeout;
        }
        return std::move(options);
      }()),
      services_(std::move(services)) {
  transport_ = PeerTransport::make(identity_, laneOptions(options_, false), services_.lane);
  // The video lane answers only addresses the view lane holds an
  // authenticated channel with, unless the owner gave a check of its own.
  auto video = services_.lane;
  if (!video.admitDatagramSource) video.admitDatagramSource = transport_->channelAddressCheck();
  datagramTransport_ = PeerTransport::make(identity_, laneOptions(options_, true), video);
}

PeerTransport::Options RemoteViewCoordinator::laneOptions(const Options& options, bool video) {
  std::uint16_t port = options.listenPort;
  if (video && port != 0) port = static_cast<std::uint16_t>(port + 1);
  return CoordinatorLane::options({.kind = video ? LaneKind::video : LaneKind::view,
                                   .serviceType = video ? kVideoServiceType : kViewServiceType,
                                   .loopbackOnly = options.loopbackOnly,
                                   .listenPort = port,
                                   .priority = QueuePriority::userInteractive});
}

// Reports run as the lanes deliver them: this coordinator keeps its state
// under its mutex. A closed view channel's sessions end on the lane's queue,
// in order with its messages, so a request of the peer's next connection
// read before the main queue gets to the closed report is neither refused
// for the old session nor torn down with it. Nothing but datagrams travels
// on the video lane.
void RemoteViewCoordinator::wireLanes() {
  using C = RemoteViewCoordinator;
  const std::weak_ptr<C> weak = weak_from_this();
  CoordinatorLane::connect<C>(*datagramTransport_, weak,
                              {.reports = CoordinatorLane::Reports::asDelivered,
                               .ready = &C::videoLaneReady,
                               .closed = &C::videoLaneClosed,
                               .binary = &C::receiveDatagram});
  CoordinatorLane::connect<C>(*transport_, weak,
                              {.reports = CoordinatorLane::Reports::asDelivered,
                               .ready = &C::viewLaneReady,
                               .closed = &C::viewLaneClosed,
                               .closedOnLane = &C::closed,
                               .message = &C::viewLaneMessage,
                               .binary = &C::viewLaneBinary});
}

void RemoteViewCoordinator::videoLaneReady(const Uuid& peer, const Uuid&) {
  std::lock_guard lock(mutex_);
  udpPeers_.insert(peer);
}

void RemoteViewCoordinator::videoLaneClosed(const Uuid& peer) {
  std::lock_guard lock(mutex_);
  udpPeers_.erase(peer);
}

void RemoteViewCoordinator::releaseOffQueue() {
  transport_.reset();
  datagramTransport_.reset();
}

// --- operations ---

void RemoteViewCoordinator::updateTrust(std::vector<TrustedPeer> peers) {
  transport_->updateTrust(peers);
  datagramTransport_->updateTrust(std::move(peers));
}

void RemoteViewCoordinator::start() {
  transport_->start();
  datagramTransport_->start();
}

void RemoteViewCoordinator::connect(const TrustedPeer& peer, const std::string& host, std::uint16_t port) {
  auto endpoint = net::Endpoint::parse(host, port);
  if (!endpoint) return;
  transport_->connect(peer, *endpoint);
  if (port == 65535) return;
  endpoint->port = static_cast<std::uint16_t>(port + 1);
  datagramTransport_->connect(peer, *endpoint);
}

// Both lanes: without the video lane's own endpoint a peer whose video
// service does not resolve would never get datagrams, only the stream.
void RemoteViewCoordinator::setFallbackEndpoint(const TrustedPeer& peer, const std::string& host) {
  transport_->setFallbackEndpoint(peer, host, kDefaultPort);
  datagramTransport_->setFallbackEndpoint(peer, host, kDefaultPort + 1);
}

void RemoteViewCoordinator::stop() {
  std::vector<Uuid> sharingPeers;
  std::vector<RemoteViewSource> sources;
  {
    std::lock_guard lock(mutex_);
    sharingPeers.assign(sharing_.begin(), sharing_.end());
    for (auto& [peer, entry] : outgoing_) sources.push_back(entry.source);
    sharing_.clear();
    shareGrants_.clear();
    requested_.clear();
    incoming_.clear();
    receivedFirstFrame_.clear();
    outgoing_.clear();
    sending_.clear();
    rateCounters_.clear();
    for (auto& [session, delivery] : frameDeliveries_) delivery->cancel();
    frameDeliveries_.clear();
  }
  screenSharingChanged();
  if (services_.requestCaptureProfile) {
    for (const auto& peer : sharingPeers) services_.requestCaptureProfile(std::nullopt, peer);
  }
  stopSources(sources);
  transport_->stop();
  datagramTransport_->stop();
  std::lock_guard lock(mutex_);
  binarySessions_.clear();
  udpPeers_.clear();
  tcpSessions_.clear();
  keyFrameAcknowledgements_.clear();
  orderedVideoSessions_.clear();
  partialFrameSessions_.clear();
  decodeFailures_.clear();
  datagramLossCounts_.clear();
  presentationTimes_.clear();
  receivedViaDatagram_.clear();
  lastDatagramArrival_.clear();
  datagramAssemblers_.clear();
  incompleteChecks_.clear();
  decodeOrder_.clear();
  clientCursorSessions_.clear();
  lastSentCursor_.clear();
  sessionEpochs_.clear();
}

bool RemoteViewCoordinator::isViewing(const Uuid& peer, const Uuid& session) const {
  std::lock_guard lock(mutex_);
  const auto entry = incoming_.find(peer);
  return entry != incoming_.end() && entry->second.session == session;
}

bool RemoteViewCoordinator::isOutgoing(const Uuid& peer, const Uuid& session) const {
  std::lock_guard lock(mutex_);
  const auto entry = outgoing_.find(peer);
  return sharing_.contains(peer) && entry != outgoing_.end() && entry->second.session == session;
}

RemoteViewCoordinator::Inspection RemoteViewCoordinator::inspect() const {
  std::lock_guard lock(mutex_);
  Inspection seen;
  seen.sharing = sharing_;
  seen.requested = requested_;
  for (const auto& [peer, entry] : incoming_) seen.incoming.emplace(peer, entry.session);
  for (const auto& [peer, entry] : outgoing_) seen.outgoing.emplace(peer, entry.session);
  for (const auto& [peer, session] : sending_) seen.sending.insert(peer);
  for (const auto& [session, delivery] : frameDeliveries_) seen.frameDeliveries.insert(session);
  for (const auto& [peer, counter] : rateCounters_) seen.rateCounters.insert(peer);
  seen.udpPeers = udpPeers_;
  auto sessions = [&seen](const auto& table) {
    for (const auto& entry : table) {
      if constexpr (requires { entry.first; }) {
        seen.sessionState.insert(entry.first);
      } else {
        seen.sessionState.insert(entry);
      }
    }
  };
  sessions(frameDeliveries_);
  sessions(binarySessions_);
  sessions(tcpSessions_);
  sessions(keyFrameAcknowledgements_);
  sessions(orderedVideoSessions_);
  sessions(partialFrameSessions_);
  sessions(presentationTimes_);
  sessions(clientCursorSessions_);
  sessions(lastSentCursor_);
  sessions(sessionEpochs_);
  for (const auto& [peer, value] : decodeFailures_) seen.receiveState.insert(peer);
  for (const auto& [peer, value] : datagramLossCounts_) seen.receiveState.insert(peer);
  for (const auto& [peer, value] : lastDatagramArrival_) seen.receiveState.insert(peer);
  for (const auto& [peer, value] : datagramAssemblers_) seen.receiveState.insert(peer);
  seen.receiveState.insert(incompleteChecks_.begin(), incompleteChecks_.end());
  for (const auto& [peer, value] : decodeOrder_) seen.receiveState.insert(peer);
  seen.receiveState.insert(receivedViaDatagram_.begin(), receivedViaDatagram_.end());
  return seen;
}

// --- what arrives on the view lane ---

// Never forwarded to the lane's main-queue messages.
bool RemoteViewCoordinator::viewLaneMessage(const Uuid& peer, const WireMessage& message) {
  if (onApplicationMessage && onApplicationMessage(peer, message)) return true;
  receive(peer, message);
  return true;
}

// "QDI1" input on this lane belongs to application sharing alone, which
// checks its own rights: it never reaches the view sessions, also when it
// cannot be decoded or carries only an acknowledgement.
void RemoteViewCoordinator::viewLaneBinary(const Uuid& peer, const Bytes& payload) {
  if (startsWith(payload, BinaryInput::magic)) {
    std::optional<BinaryInput::Envelope> envelope;
    try {
      envelope = BinaryInput::decode(payload);
    } catch (const std::exception&) {
      return;
    }
    if (envelope->message && onApplicationInput) onApplicationInput(peer, *envelope->message);
    return;
  }
  std::optional<BinaryVideo::Decoded> decoded;
  try {
    decoded = BinaryVideo::decode(payload);
  } catch (const std::exception&) {
    return;
  }
  if (onApplicationFrame && onApplicationFrame(peer, decoded->frame, decoded->data)) return;
  receiveFrame(peer, decoded->frame, decoded->data, false);
}

void RemoteViewCoordinator::viewLaneReady(const Uuid& peer, const Uuid& epoch) {
  if (onApplicationConnected) onApplicationConnected(peer, epoch);
  if (onConnected) onConnected(peer);
}

void RemoteViewCoordinator::viewLaneClosed(const Uuid& peer) {
  if (onApplicationDisconnected) onApplicationDisconnected(peer);
  if (onDisconnected) onDisconnected(peer);
}

// --- reports ---

void RemoteViewCoordinator::status(RemoteViewReport report) {
  if (const auto* plain = std::get_if<RemoteViewStatus>(&report)) {
    logger_.notice("View status {}", {pub(name(*plain))});
  } else if (std::holds_alternative<RemoteViewConnected>(report)) {
    logger_.notice("View status connected", {});
  }
  postMain([report = std::move(report)](RemoteViewCoordinator& self) {
    if (self.onStatus) self.onStatus(report);
  });
}

void RemoteViewCoordinator::screenSharingChanged() {
  postMain([](RemoteViewCoordinator& self) {
    std::set<Uuid> viewers;
    {
      std::lock_guard lock(self.mutex_);
      for (const auto& peer : self.sharing_) {
        if (self.outgoing_.contains(peer)) viewers.insert(peer);
      }
    }
    if (self.onScreenSharingChanged) self.onScreenSharingChanged(viewers);
  });
}

void RemoteViewCoordinator::record(DiagnosticCode code, const Uuid& peer, std::uint16_t lane) {
  services_.lane.recorder.record(code, peer, lane, 0);
}

void RemoteViewCoordinator::mark(std::string_view stage, const Uuid& session, std::int64_t value) {
  if (services_.markLatency) services_.markLatency(stage, session, value);
}

void RemoteViewCoordinator::send(WireMessage message, const Uuid& peer) {
  transport_->send(std::move(message), peer);
}

WireMessage RemoteViewCoordinator::viewMessage(WireCommand kind, const Uuid& session) {
  WireMessage message(kind);
  message.lease = session;
  return message;
}

void RemoteViewCoordinator::stopSources(const std::vector<RemoteViewSource>& sources) {
  for (const auto& source : sources) {
    if (source) source->stop();
  }
}

}  // namespace quandrel
