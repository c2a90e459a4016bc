#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/diagnostics/diagnostic_packet.h"
#include "runtime/uuid.h"

namespace quandrel {

// Decides whether this machine may announce its diagnostics session to a
// peer, send it a report, and accept a report from it. Two machines exchange
// reports only while each knows the other's current session: a report names
// the sender's session as `source` and the receiver's as `target`, and every
// switch-on or rotation makes a new local session, so older reports fail.
//
// Times are uptime seconds, passed in as `now`. Every member takes one
// mutex for its whole run and calls nothing out, so it is safe from any
// thread: the exchange uses it on the main queue, and the still-wanted checks
// it hands to the control lane run on the lane's queue.
class DiagnosticConsent {
public:
  // How long one session lasts, in seconds.
  static constexpr double kSessionDuration = 1800;
  // The least time between two accepted reports from one peer, in seconds.
  static constexpr double kMinimumReportInterval = 1;

  // Per peer, until when it is in scope (uptime seconds).
  using Scope = std::map<Uuid, double>;

  // Off: no local session, no peer session known, every peer in scope.
  DiagnosticConsent() = default;
  DiagnosticConsent(const DiagnosticConsent&) = delete;
  DiagnosticConsent& operator=(const DiagnosticConsent&) = delete;

  // Starts (a new random session lasting kSessionDuration from `now`) or
  // ends this machine's session; either way forgets when reports were last
  // accepted. Returns the new session (absent when ended).
  std::optional<Uuid> enable(bool on, double now);
  // The session this machine announces to `peer`: the local one while it is
  // active for the peer (before its deadline and the peer in scope).
  std::optional<Uuid> session(const Uuid& peer, double now) const;
  // The local session while its deadline is later than `now`, for any peer.
  std::optional<Uuid> liveSession(double now) const;
  // Records the session `peer` announced (absent: none). A different value
  // than the stored one restarts the peer's report rate limit.
  void setRemote(const std::optional<Uuid>& session, const Uuid& peer);
  // The (source, target) pair a report to `peer` carries: present while the
  // session is active for the peer and the peer's session is known.
  std::optional<std::pair<Uuid, Uuid>> pair(const Uuid& peer, double now) const;
  // Whether a report from `peer` is taken: a valid packet, the session active
  // for the peer, `target` this machine's session, `source` the peer's
  // announced session, and at least kMinimumReportInterval since the last
  // accepted report from the peer. A true answer stamps `now` as that time.
  bool accept(const Uuid& peer, const DiagnosticPacket& packet, double now);

  // Absent: every peer in scope; present: only the listed peers, each until
  // its time.
  void setScope(std::optional<Scope> scope);
  // The token of this machine's current request to `peer` (absent: none).
  std::optional<Uuid> request(const Uuid& peer) const;
  void setRequest(const Uuid& peer, std::optional<Uuid> token);

private:
  bool inScopeLocked(const Uuid& peer, double now) const;
  bool activeLocked(const Uuid& peer, double now) const;

  mutable std::mutex mutex_;
  std::optional<Uuid> local_;
  double deadline_ = 0;
  std::map<Uuid, Uuid> remote_;
  std::map<Uuid, double> receivedAt_;
  std::optional<Scope> scope_;
  std::map<Uuid, Uuid> requests_;
};

}  // namespace quandrel
