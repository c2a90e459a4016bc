#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/video/shared_window_geometry.h"
#include "runtime/uuid.h"

namespace quandrel {

// The shared-window geometry of captured frames, kept for the diagnostics
// report while the owner has armed a peer: the capture source records every
// frame it accepts, the report reads them back.
//
// A record is kept only while its peer is armed with the same generation and
// its time lies before the arm's deadline; other records are ignored. At
// most kCapacity records are held, the oldest dropped first.
//
// Threads: any thread; one mutex guards everything.
class SharedWindowDiagnostics {
public:
  static constexpr std::size_t kCapacity = 256;

  struct Record {
    Uuid peer;
    Uuid generation;
    Uuid session;
    std::uint64_t sequence = 0;
    SharedWindowGeometry geometry;
    std::int64_t bytes = 0;
    // Uptime seconds and seconds since 1970 of the frame.
    double now = 0;
    double wallTime = 0;

    friend bool operator==(const Record&, const Record&) = default;
  };

  // Records for `peer` under `generation` until uptime `deadline`; replaces
  // an earlier arm of the peer.
  void arm(const Uuid& peer, const Uuid& generation, double deadline);
  void disarm(const Uuid& peer);

  void record(const Uuid& peer, const Uuid& generation, const Uuid& session, std::uint64_t sequence,
              const SharedWindowGeometry& geometry, std::int64_t bytes, double now, double wallTime);

  // The records held for `peer`, oldest first.
  std::vector<Record> records(const Uuid& peer) const;

private:
  struct Arm {
    Uuid peer;
    Uuid generation;
    double deadline = 0;
  };

  mutable std::mutex mutex_;
  std::vector<Arm> arms_;
  std::deque<Record> records_;
};

}  // namespace quandrel
