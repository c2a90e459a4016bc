#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/diagnostics/shared_window_diagnostic_snapshot.h"
#include "engine/diagnostics/shared_window_geometry.h"
#include "runtime/uuid.h"

namespace quandrel {

// The recorder of shared-window diagnostics: per peer armed by the
// diagnostics report, the runs of frames with equal geometry (the capture
// source records captured frames, the viewer presenter presented ones) and
// the recent timings of the stages a viewer's input passes here. Taken per
// peer as a SharedWindowDiagnosticSnapshot.
//
// A peer is live while its deadline (uptime seconds) lies after `now`;
// records count only for a live peer under the current generation. A new
// generation starts every recording afresh; a peer that leaves the armed
// set loses its recording.
//
// Limits: 32 armed peers, 8 runs per peer (the oldest dropped and counted),
// 1,000,000 frames per run, 8,000,000 bytes per frame, 128 timings per
// stage and peer, 86,400,000 ms per timing.
//
// The program makes one (its composition root) and hands it to application
// sharing, which records, and to the diagnostics report, which takes.
//
// Threads: any thread; one mutex guards everything and is held only within
// a call.
class SharedWindowDiagnostics {
public:
  static constexpr std::size_t kMaximumPeers = 32;
  static constexpr std::size_t kMaximumRuns = SharedWindowDiagnosticSnapshot::kMaximumSamples;
  static constexpr std::size_t kMaximumTimings = 128;

  // Arms exactly the peers of `deadlines` whose deadline is finite and after
  // `now` (at most 32), under `generation`.
  void configure(const std::map<Uuid, double>& deadlines, const Uuid& generation, double now);
  // One frame of one stage; `wallTime` seconds since 1970. Ignored unless
  // the peer is live under `generation`, the geometry is valid, `bytes` lies
  // in 0...8,000,000 and `wallTime` is finite and not negative.
  void record(const Uuid& peer, const Uuid& generation, const Uuid& session, std::uint64_t sequence,
              const SharedWindowGeometry& geometry, std::int64_t bytes, double now, double wallTime);
  // One stage timing of one input event.
  void recordInputTiming(const Uuid& peer, const Uuid& generation, SharedInputTimingStage stage, double milliseconds,
                         double now);
  // Removes the peer's recording; its snapshot when the peer is live and
  // something was recorded.
  std::optional<SharedWindowDiagnosticSnapshot> take(const Uuid& peer, double now);

  // Whether `peer` is armed under `generation` and live now: callers skip
  // building records otherwise.
  bool isLive(const Uuid& peer, const Uuid& generation, double now) const;
  // The generation under which `peer` is live now; none when it is not.
  std::optional<Uuid> liveGeneration(const Uuid& peer, double now) const;

private:
  bool liveLocked(const Uuid& peer, const Uuid& generation, double now) const;

  mutable std::mutex mutex_;
  std::optional<Uuid> generation_;
  std::map<Uuid, double> deadlines_;
  std::map<Uuid, std::vector<SharedWindowDiagnosticSample>> samples_;
  std::map<Uuid, std::int64_t> discarded_;
  std::map<Uuid, std::map<SharedInputTimingStage, std::vector<double>>> inputTimings_;
};

}  // namespace quandrel
