#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/diagnostics/diagnostic_consent.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/diagnostics/diagnostic_snapshot.h"
#include "engine/diagnostics/diagnostic_writer.h"
#include "engine/wire/wire_message.h"
#include "runtime/uuid.h"

namespace quandrel {

// The opt-in, time-limited exchange of diagnostic reports between paired
// machines. Diagnostics run here when the user switched them on (for
// kDuration) or while a connected peer that may activate them keeps asking
// (a lease it renews on every tick, at most kDuration per token). While they
// run, the recorder keeps events, every tick writes one local log line per
// reported peer, a report goes to every peer whose session is known, and
// accepted reports from peers are logged as remote.
//
// Messages travel as "workspaceDiagnosticsRequest" (`transfer`: the lease
// token; absent: stop), "workspaceDiagnosticsState" (`transfer`: this
// machine's session for the receiver; absent: none) and
// "workspaceDiagnosticsReport" (`data`: a DiagnosticPacket), all through
// `send`, which the owner points at the control lane.
//
// Threads: every member is called on the main queue and every callback runs
// there, except the still-wanted checks handed to `send`, which the lane
// runs on its own queue just before sending; they touch only the consent
// (under its lock), the clock and what they captured, and stay safe after
// the exchange is gone. Times are the clock's uptime seconds.
class PairedDiagnostics {
public:
  // How long a switch-on or one lease token lasts, in seconds.
  static constexpr double kDuration = 1800;
  // A lease ends this long after its last renewal, in seconds.
  static constexpr double kLeaseRenewal = 8;
  // A peer counts as reporting this long after its last accepted report.
  static constexpr double kReportingWindow = 8;
  // Peers handled per tick, and events per report.
  static constexpr std::size_t kMaximumPeers = 32;

  using StillWanted = std::function<bool()>;
  // Hands a message to the control lane for one peer; the lane runs
  // `stillWanted` just before sending and drops the message on false.
  using Send = std::function<void(WireMessage message, const Uuid& peer, StillWanted stillWanted)>;
  using Clock = std::function<double()>;
  using SnapshotBuilder = std::function<DiagnosticSnapshot(const Uuid& peer)>;

  // Off, with no peer connected. `recorder` outlives the exchange; log
  // lines go to `writer`'s folder. `now` must be callable from any thread.
  PairedDiagnostics(DiagnosticRecorder& recorder, std::unique_ptr<DiagnosticWriter> writer, Clock now);
  PairedDiagnostics(const PairedDiagnostics&) = delete;
  PairedDiagnostics& operator=(const PairedDiagnostics&) = delete;

  // Set by the owner before use. Without `send` nothing is sent, but every
  // state change happens all the same. `mayActivate` answers whether a peer
  // may switch diagnostics on here (false for every peer when unset).
  // `onChange` hears that `enabled`, the selected peers or the session changed.
  Send send;
  std::function<bool(const Uuid& peer)> mayActivate;
  std::function<void()> onChange;

  bool enabled() const { return enabled_; }
  // Peers from which a report was accepted within kReportingWindow.
  const std::set<Uuid>& peersReporting() const { return peersReporting_; }
  // Peers this machine asks for diagnostics.
  const std::set<Uuid>& requestedPeers() const { return requestedPeers_; }
  // True while the user's switch-on lasts.
  bool locallyEnabled() const;
  const std::filesystem::path& directory() const { return writer_->directory(); }

  // The user's switch.
  void setEnabled(bool on);
  // The user's selection of a peer to collect diagnostics from: only while
  // switched on locally, for a connected peer, and when it changes the
  // selection; sends the request (or the stop) at once.
  void requestRemote(bool on, const Uuid& peer);
  // What peers may do here has changed: drops leases that are no longer live.
  void authorizationChanged();
  // The control lane to `peer` opened or closed.
  void connected(const Uuid& peer);
  void disconnected(const Uuid& peer);
  // One of the three diagnostics messages from `peer`; anything that fails a
  // check is dropped without an answer.
  void receive(const WireMessage& message, const Uuid& peer);
  // The periodic report step over `peers` (the first kMaximumPeers, in
  // order); `snapshot` is called once per reported peer, during the call.
  void tick(const std::vector<Uuid>& peers, const SnapshotBuilder& snapshot);
  // Until when input latency should be measured for each of the first
  // kMaximumPeers of `peers`; empty while off.
  std::map<Uuid, double> inputMeasurementDeadlines(const std::vector<Uuid>& peers) const;

private:
  struct Lease {
    Uuid token;
    // At most kDuration after the first request with this token.
    double deadline = 0;
    // The latest request with this token.
    double renewed = 0;
  };

  bool leaseLive(const Uuid& peer, const Lease& lease, double t) const;
  static double scopeTime(const Lease& lease);
  bool mayActivatePeer(const Uuid& peer) const;
  void reconcile(bool rotate);
  void stopRequests();
  void sendRequest(const Uuid& peer);
  void sendState(const Uuid& peer);
  void receiveRequest(const WireMessage& message, const Uuid& peer);
  void receiveReport(const WireMessage& message, const Uuid& peer);
  void report(const Uuid& peer, const DiagnosticSnapshot& snapshot, const std::vector<DiagnosticEvent>& events,
              double t);
  void changed();

  DiagnosticRecorder& recorder_;
  std::unique_ptr<DiagnosticWriter> writer_;
  Clock now_;
  // Shared with the still-wanted checks, which may outlive the exchange.
  std::shared_ptr<DiagnosticConsent> consent_ = std::make_shared<DiagnosticConsent>();
  bool enabled_ = false;
  std::set<Uuid> peersReporting_;
  std::set<Uuid> requestedPeers_;
  double manualDeadline_ = 0;
  std::map<Uuid, Lease> leases_;
  std::map<Uuid, Uuid> declined_;
  std::set<Uuid> connected_;
  std::map<Uuid, double> lastReceived_;
};

}  // namespace quandrel
