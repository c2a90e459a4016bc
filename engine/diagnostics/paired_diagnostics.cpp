#include "engine/diagnostics/paired_diagnostics.h"

#include <algorithm>
#include <utility>

#include "engine/diagnostics/diagnostic_packet.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

PairedDiagnostics::PairedDiagnostics(DiagnosticRecorder& recorder, std::unique_ptr<DiagnosticWriter> writer, Clock now)
    : recorder_(recorder), writer_(std::move(writer)), now_(std::move(now)) {}

bool PairedDiagnostics::locallyEnabled() const { return now_() < manualDeadline_; }

bool PairedDiagnostics::mayActivatePeer(const Uuid& peer) const { return mayActivate && mayActivate(peer); }

bool PairedDiagnostics::leaseLive(const Uuid& peer, const Lease& lease, double t) const {
  return connected_.contains(peer) && mayActivatePeer(peer) && lease.deadline > t && t - lease.renewed < kLeaseRenewal;
}

double PairedDiagnostics::scopeTime(const Lease& lease) { return std::min(lease.renewed + kLeaseRenewal, lease.deadline); }

void PairedDiagnostics::changed() {
  if (onChange) onChange();
}

// --- messages ---

void PairedDiagnostics::sendRequest(const Uuid& peer) {
  const auto token = consent_->request(peer);
  const double deadline = manualDeadline_;
  WireMessage message(WireCommand::workspaceDiagnosticsRequest);
  message.transfer = token;
  if (!send) return;
  send(std::move(message), peer, [consent = consent_, now = now_, peer, token, deadline] {
    return consent->request(peer) == token && (!token || deadline > now());
  });
}

void PairedDiagnostics::sendState(const Uuid& peer) {
  const auto session = consent_->session(peer, now_());
  WireMessage message(WireCommand::workspaceDiagnosticsState);
  message.transfer = session;
  if (!send) return;
  send(std::move(message), peer,
       [consent = consent_, now = now_, peer, session] { return consent->session(peer, now()) == session; });
}

// --- the user's switches ---

void PairedDiagnostics::setEnabled(bool on) {
  if (on) {
    manualDeadline_ = now_() + kDuration;
    reconcile(true);
    return;
  }
  manualDeadline_ = 0;
  for (const auto& [peer, lease] : leases_) declined_.insert_or_assign(peer, lease.token);
  leases_.clear();
  stopRequests();
  reconcile(true);
}

// Withdraws every selection and tells each selected peer to stop.
void PairedDiagnostics::stopRequests() {
  const auto selected = std::exchange(requestedPeers_, {});
  for (const auto& peer : selected) {
    consent_->setRequest(peer, std::nullopt);
    sendRequest(peer);
  }
}

void PairedDiagnostics::requestRemote(bool on, const Uuid& peer) {
  if (!(now_() < manualDeadline_)) return;
  if (!connected_.contains(peer)) return;
  if (requestedPeers_.contains(peer) == on) return;
  if (on) {
    requestedPeers_.insert(peer);
    consent_->setRequest(peer, Uuid::random());
  } else {
    requestedPeers_.erase(peer);
    consent_->setRequest(peer, std::nullopt);
  }
  sendRequest(peer);
  changed();
}

void PairedDiagnostics::authorizationChanged() {
  if (enabled_) reconcile(false);
}

// --- reconciling ---

void PairedDiagnostics::reconcile(bool rotate) {
  const double t = now_();
  std::set<Uuid> before;
  for (const auto& [peer, lease] : leases_) before.insert(peer);
  for (auto it = leases_.begin(); it != leases_.end();) {
    if (leaseLive(it->first, it->second, t)) {
      ++it;
      continue;
    }
    declined_.insert_or_assign(it->first, it->second.token);
    it = leases_.erase(it);
  }
  bool on = false;
  std::optional<DiagnosticConsent::Scope> scope;
  if (manualDeadline_ > t) {
    on = true;
  } else {
    stopRequests();
    scope.emplace();
    for (const auto& [peer, lease] : leases_) scope->insert_or_assign(peer, scopeTime(lease));
    on = !leases_.empty();
  }
  consent_->setScope(std::move(scope));
  std::set<Uuid> after;
  for (const auto& [peer, lease] : leases_) after.insert(peer);
  if (!rotate && on == enabled_ && after == before) return;

  enabled_ = on;
  recorder_.setEnabled(on);
  consent_->enable(on, t);
  peersReporting_.clear();
  lastReceived_.clear();
  for (const auto& peer : connected_) sendState(peer);
  changed();
}

// --- connections ---

void PairedDiagnostics::connected(const Uuid& peer) {
  connected_.insert(peer);
  consent_->setRemote(std::nullopt, peer);
  lastReceived_.erase(peer);
  peersReporting_.erase(peer);
  sendState(peer);
}

void PairedDiagnostics::disconnected(const Uuid& peer) {
  connected_.erase(peer);
  consent_->setRemote(std::nullopt, peer);
  lastReceived_.erase(peer);
  peersReporting_.erase(peer);
  requestedPeers_.erase(peer);
  consent_->setRequest(peer, std::nullopt);
  leases_.erase(peer);
  declined_.erase(peer);
  reconcile(true);
}

// --- receiving ---

void PairedDiagnostics::receive(const WireMessage& message, const Uuid& peer) {
  const auto command = message.command();
  if (!connected_.contains(peer) || !command) return;
  switch (*command) {
    case WireCommand::workspaceDiagnosticsRequest:
      receiveRequest(message, peer);
      return;
    case WireCommand::workspaceDiagnosticsState:
      consent_->setRemote(message.transfer, peer);
      if (!message.transfer) {
        peersReporting_.erase(peer);
        lastReceived_.erase(peer);
      }
      return;
    case WireCommand::workspaceDiagnosticsReport:
      receiveReport(message, peer);
      return;
    default:
      return;
  }
}

void PairedDiagnostics::receiveRequest(const WireMessage& message, const Uuid& peer) {
  const auto existing = leases_.find(peer);
  if (!message.transfer) {
    if (existing == leases_.end()) return;
    declined_.insert_or_assign(peer, existing->second.token);
    leases_.erase(existing);
    reconcile(true);
    return;
  }
  const Uuid token = *message.transfer;
  if (!mayActivatePeer(peer)) return;
  if (auto declined = declined_.find(peer); declined != declined_.end() && declined->second == token) return;
  const double t = now_();
  const bool renewal = existing != leases_.end() && existing->second.token == token;
  const double deadline = renewal ? existing->second.deadline : t + kDuration;
  leases_.insert_or_assign(peer, Lease{token, deadline, t});
  reconcile(!renewal);
}

void PairedDiagnostics::receiveReport(const WireMessage& message, const Uuid& peer) {
  if (!enabled_ || !message.data) return;
  auto packet = DiagnosticPacket::decode(*message.data);
  if (!packet) return;
  const double t = now_();
  if (!consent_->accept(peer, *packet, t)) return;
  peersReporting_.insert(peer);
  lastReceived_.insert_or_assign(peer, t);
  writer_->append(peer, true, packet->snapshot, packet->events);
}

// --- ticks ---

void PairedDiagnostics::tick(const std::vector<Uuid>& peers, const SnapshotBuilder& snapshot) {
  if (!enabled_) return;
  reconcile(false);
  if (!enabled_) return;
  const double t = now_();
  for (const auto& peer : requestedPeers_) sendRequest(peer);
  if (!consent_->liveSession(t)) {
    setEnabled(false);
    return;
  }
  std::erase_if(peersReporting_, [&](const Uuid& peer) {
    auto found = lastReceived_.find(peer);
    return !(t - (found == lastReceived_.end() ? 0 : found->second) < kReportingWindow);
  });
  const auto drained = recorder_.drain();
  const std::size_t count = std::min(peers.size(), kMaximumPeers);
  for (std::size_t i = 0; i < count; ++i) {
    const Uuid& peer = peers[i];
    if (manualDeadline_ <= t && !leases_.contains(peer)) continue;
    const DiagnosticSnapshot snap = snapshot(peer);
    std::vector<DiagnosticEvent> events;
    for (const auto& entry : drained) {
      if (entry.peer == peer) events.push_back(entry.event);
    }
    if (events.size() > DiagnosticPacket::kMaximumEvents) {
      events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(DiagnosticPacket::kMaximumEvents));
    }
    writer_->append(peer, false, snap, events);
    report(peer, snap, events, t);
  }
}

void PairedDiagnostics::report(const Uuid& peer, const DiagnosticSnapshot& snapshot,
                               const std::vector<DiagnosticEvent>& events, double t) {
  if (!connected_.contains(peer)) return;
  const auto sessions = consent_->pair(peer, t);
  if (!sessions) return;
  const auto data = DiagnosticPacket{sessions->first, sessions->second, snapshot, events}.encode();
  if (!data || !send) return;
  WireMessage message(WireCommand::workspaceDiagnosticsReport);
  message.data = *data;
  send(std::move(message), peer, [consent = consent_, now = now_, peer, sessions] {
    return consent->pair(peer, now()) == sessions;
  });
}

std::map<Uuid, double> PairedDiagnostics::inputMeasurementDeadlines(const std::vector<Uuid>& peers) const {
  std::map<Uuid, double> deadlines;
  if (!enabled_) return deadlines;
  const double t = now_();
  const std::size_t count = std::min(peers.size(), kMaximumPeers);
  for (std::size_t i = 0; i < count; ++i) {
    const Uuid& peer = peers[i];
    if (manualDeadline_ > t) {
      deadlines.insert_or_assign(peer, manualDeadline_);
      continue;
    }
    auto lease = leases_.find(peer);
    if (lease == leases_.end() || !connected_.contains(peer) || !mayActivatePeer(peer)) continue;
    if (scopeTime(lease->second) > t) deadlines.insert_or_assign(peer, scopeTime(lease->second));
  }
  return deadlines;
}

}  // namespace quandrel
