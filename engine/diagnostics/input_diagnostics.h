#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "engine/diagnostics/input_diagnostic_snapshot.h"
#include "engine/diagnostics/input_timing_probe.h"
#include "runtime/uuid.h"

namespace quandrel {

// The controlling machine's input measurements per peer for diagnostics
// reports: latency of sampled inputs to the peer's applied acknowledgement,
// unacknowledged and unmeasured inputs, route resets by kind, heartbeat
// health. A peer is measured only while its deadline lies in the future;
// every operation on a peer without one does nothing.
//
// A plain value without lock or clock: its owner changes it on its own
// queue, passing `now` (uptime seconds), and builds snapshots on a copy.
class InputDiagnostics {
public:
  static constexpr std::size_t kMaximumPeers = 32;
  static constexpr double kSamplingInterval = 0.1;

  // Replaces the measured peers (at most 32 of `deadlines`, each with a
  // finite deadline after `now`). A peer listed again before its deadline
  // passed keeps its measurements; one whose deadline passed starts afresh.
  void configure(const std::map<Uuid, double>& deadlines, double now);
  // Input `sequence` of `peer`, captured at `captured`, is about to be sent:
  // true when it is measured (the sender then asks the peer for its times).
  bool sent(const Uuid& peer, std::uint64_t sequence, double captured, double now);
  void acknowledge(const Uuid& peer, std::uint64_t sequence, double now, double queueMS, double applyMS);
  // Counts a route reset and forgets what was pending (inputs already 2 s
  // old count as timed out).
  void reset(InputDiagnosticReset kind, const Uuid& peer, double now);
  // `previous`: uptime of the peer's previous acknowledgement, if any.
  void heartbeatAcknowledged(const Uuid& peer, double now, std::optional<double> previous);
  // `age`: seconds since the last acknowledgement.
  void heartbeatTimedOut(const Uuid& peer, double now, double age);
  // One snapshot per measured peer; drops peers whose deadline passed.
  // Every duration is capped at one day, so that one stale value (a
  // measurement left idle for days) cannot make the whole report invalid.
  std::map<Uuid, InputDiagnosticSnapshot> snapshots(double now);

  std::size_t measuredCount() const { return states_.size(); }

private:
  struct State {
    double deadline = 0;
    InputEventTimingProbe probe;
    std::optional<double> lastSample;
    std::map<InputDiagnosticReset, std::int64_t> resets;
    std::optional<double> lastHeartbeat;
    std::optional<double> heartbeatMaxGapMS;
    std::optional<double> heartbeatTimeoutAgeMS;
  };

  // The peer's state while it is measured at `now`, else nothing.
  State* measured(const Uuid& peer, double now);
  static InputDiagnosticSnapshot snapshot(State& state, double now);

  std::map<Uuid, State> states_;
};

}  // namespace quandrel
