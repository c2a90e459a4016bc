#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "engine/paste/file_transfer_progress.h"
#include "runtime/uuid.h"

namespace quandrel {

// Shapes and paces the progress events of pastes: at most one `transferring`
// event per transfer every 0.15 s; events of every other phase always pass
// and clear the transfer's pacing time, so a final event leaves nothing
// behind. Times are system uptime in seconds, passed in by the caller.
// Confined to the paste engine's queue (no lock); pacing is decided before
// anything is handed to another queue.
class PasteProgressReporter {
public:
  static constexpr double kInterval = 0.15;

  // The event to deliver, or nothing when pacing drops it. Its total is
  // `reportedTotal(total, bytes)`.
  std::optional<FileTransferProgress> report(const Uuid& transfer, const Uuid& peer, FileTransferProgress::Phase phase,
                                             std::uint64_t bytes, FileTransferText message, std::uint64_t total,
                                             double now);

  // Whether an event goes out. A `transferring` event passes when the
  // transfer has no pacing time or `now` is at least kInterval past it, and
  // then becomes the pacing time; any other phase passes and forgets it.
  bool admit(const Uuid& transfer, FileTransferProgress::Phase phase, double now);

  // Makes the next `transferring` event of the transfer go out at once
  // (a changed total, a resolved conflict).
  void forget(const Uuid& transfer) { times_.erase(transfer); }
  bool holds(const Uuid& transfer) const { return times_.contains(transfer); }

  // The total an event reports: 0 while unknown (0), otherwise never less
  // than the bytes already done.
  static constexpr std::uint64_t reportedTotal(std::uint64_t total, std::uint64_t bytes) {
    return total == 0 ? 0 : (total > bytes ? total : bytes);
  }

private:
  std::unordered_map<Uuid, double> times_;
};

}  // namespace quandrel
