// Every way a view session ends: local stops, a session's own stop, the
// peer's "viewEnd" and the loss of the view lane; and the two steps they
// share, retiring a session's state and reporting the end of viewing.

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

std::vector<Uuid> endedSessions(const std::optional<Uuid>& requested, const std::optional<Uuid>& incoming,
                                const std::optional<Uuid>& outgoing) {
  std::vector<Uuid> sessions;
  for (const auto& session : {requested, incoming, outgoing}) {
    if (session) sessions.push_back(*session);
  }
  return sessions;
}

}  // namespace

void RemoteViewCoordinator::retireVideoSession(const Lock&, const Uuid& peer, const std::optional<Uuid>& session,
                                               bool receiving) {
  if (session) {
    if (auto delivery = frameDeliveries_.extract(*session)) delivery.mapped()->cancel();
    binarySessions_.erase(*session);
    tcpSessions_.erase(*session);
    orderedVideoSessions_.erase(*session);
    partialFrameSessions_.erase(*session);
    keyFrameAcknowledgements_.erase(*session);
    presentationTimes_.erase(*session);
    clientCursorSessions_.erase(*session);
    lastSentCursor_.erase(*session);
    sessionEpochs_.erase(*session);
  }
  if (receiving) {
    lastDatagramArrival_.erase(peer);
    decodeFailures_.erase(peer);
    receivedViaDatagram_.erase(peer);
    datagramLossCounts_.erase(peer);
    datagramAssemblers_.erase(peer);
    incompleteChecks_.erase(peer);
    decodeOrder_.erase(peer);
  }
}

// Both roles with `peer`: every session taken out is retired, so none of
// its state stays behind.
RemoteViewCoordinator::Removed RemoteViewCoordinator::removeAll(const Lock& held, const Uuid& peer) {
  Removed removed;
  if (auto entry = requested_.extract(peer)) removed.requested = entry.mapped();
  if (auto entry = incoming_.extract(peer)) removed.incoming = entry.mapped().session;
  receivedFirstFrame_.erase(peer);
  rateCounters_.erase(peer);
  if (auto entry = outgoing_.extract(peer)) removed.outgoing = std::move(entry.mapped());
  sending_.erase(peer);
  const auto outgoingSession = removed.outgoing ? std::optional<Uuid>(removed.outgoing->session) : std::nullopt;
  for (const auto& session : endedSessions(removed.requested, removed.incoming, outgoingSession)) {
    retireVideoSession(held, peer, session, false);
  }
  retireVideoSession(held, peer, std::nullopt, true);
  return removed;
}

void RemoteViewCoordinator::viewEnded(const Uuid& peer) {
  postMain([peer](RemoteViewCoordinator& self) {
    {
      std::lock_guard lock(self.mutex_);
      if (self.requested_.contains(peer) || self.incoming_.contains(peer)) return;
    }
    if (self.onViewEnded) self.onViewEnded(peer);
  });
}

// The peer is told of every session that ended, in both roles.
void RemoteViewCoordinator::stopView(const Uuid& peer) {
  logger_.notice("View teardown reason=local-request peer={}", {pub(peer.toString())});
  Removed removed;
  {
    Lock lock(mutex_);
    removed = removeAll(lock, peer);
  }
  if (removed.outgoing) {
    screenSharingChanged();
    stopSources({removed.outgoing->source});
  }
  const auto outgoingSession = removed.outgoing ? std::optional<Uuid>(removed.outgoing->session) : std::nullopt;
  for (const auto& session : endedSessions(removed.requested, removed.incoming, outgoingSession)) {
    send(viewMessage(WireCommand::viewEnd, session), peer);
  }
  if (removed.requested || removed.incoming) viewEnded(peer);
  status(RemoteViewStatus::stopped);
}

void RemoteViewCoordinator::stopViewing(const Uuid& peer) {
  std::optional<Uuid> ended;
  {
    Lock lock(mutex_);
    if (auto entry = requested_.extract(peer)) ended = entry.mapped();
    if (auto entry = incoming_.extract(peer); entry && !ended) ended = entry.mapped().session;
    receivedFirstFrame_.erase(peer);
    rateCounters_.erase(peer);
    retireVideoSession(lock, peer, ended, true);
  }
  if (!ended) return;
  record(DiagnosticCode::viewEnded, peer, kUserStopLane);
  send(viewMessage(WireCommand::viewEnd, *ended), peer);
  viewEnded(peer);
}

void RemoteViewCoordinator::stopView(const Uuid& peer, const Uuid& session) {
  bool viewing = false;
  std::optional<Outgoing> outgoing;
  {
    Lock lock(mutex_);
    const auto pending = requested_.find(peer);
    const auto incoming = incoming_.find(peer);
    const auto sharing = outgoing_.find(peer);
    const bool requestMatches = pending != requested_.end() && pending->second == session;
    const bool incomingMatches = incoming != incoming_.end() && incoming->second.session == session;
    const bool outgoingMatches = sharing != outgoing_.end() && sharing->second.session == session;
    if (!requestMatches && !incomingMatches && !outgoingMatches) return;
    if (requestMatches) requested_.erase(pending);
    if (incomingMatches) {
      incoming_.erase(incoming);
      receivedFirstFrame_.erase(peer);
      rateCounters_.erase(peer);
    }
    if (outgoingMatches) {
      outgoing = std::move(sharing->second);
      outgoing_.erase(sharing);
      sending_.erase(peer);
    }
    viewing = requestMatches || incomingMatches;
    retireVideoSession(lock, peer, session, viewing);
  }
  logger_.notice("View teardown reason=session-stop peer={}", {pub(peer.toString())});
  if (outgoing) {
    screenSharingChanged();
    stopSources({outgoing->source});
  }
  send(viewMessage(WireCommand::viewEnd, session), peer);
  if (viewing) viewEnded(peer);
  status(RemoteViewStatus::stopped);
}

void RemoteViewCoordinator::endLocal(const Uuid& peer, const Uuid& session) {
  logger_.notice("View teardown reason=peer-end peer={}", {pub(peer.toString())});
  record(DiagnosticCode::viewEnded, peer, kPeerEndLane);
  bool receiving = false;
  std::optional<RemoteViewSource> source;
  {
    Lock lock(mutex_);
    const auto pending = requested_.find(peer);
    const auto incoming = incoming_.find(peer);
    const bool requestMatches = pending != requested_.end() && pending->second == session;
    const bool incomingMatches = incoming != incoming_.end() && incoming->second.session == session;
    receiving = requestMatches || incomingMatches;
    if (requestMatches) requested_.erase(pending);
    if (incomingMatches) {
      incoming_.erase(incoming);
      receivedFirstFrame_.erase(peer);
      rateCounters_.erase(peer);
    }
    const auto sharing = outgoing_.find(peer);
    if (sharing != outgoing_.end() && sharing->second.session == session) {
      source = sharing->second.source;
      outgoing_.erase(sharing);
      sending_.erase(peer);
    }
    if (source || receiving) retireVideoSession(lock, peer, session, receiving);
  }
  if (source) {
    screenSharingChanged();
    stopSources({*source});
  }
  if (receiving) viewEnded(peer);
  status(RemoteViewStatus::stopped);
}

void RemoteViewCoordinator::closed(const Uuid& peer) {
  logger_.notice("View teardown reason=transport-closed peer={}", {pub(peer.toString())});
  if (services_.dropParkedEncoders) services_.dropParkedEncoders();
  if (services_.requestCaptureProfile) services_.requestCaptureProfile(std::nullopt, peer);
  Removed removed;
  {
    Lock lock(mutex_);
    removed = removeAll(lock, peer);
  }
  if (removed.outgoing) {
    screenSharingChanged();
    stopSources({removed.outgoing->source});
  }
}

}  // namespace quandrel
