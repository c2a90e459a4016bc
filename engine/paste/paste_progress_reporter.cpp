#include "engine/paste/paste_progress_reporter.h"

namespace quandrel {

std::optional<FileTransferProgress> PasteProgressReporter::report(const Uuid& transfer, const Uuid& peer,
                                                                  FileTransferProgress::Phase phase,
                                                                  std::uint64_t bytes, FileTransferText message,
                                                                  std::uint64_t total, double now) {
  if (!admit(transfer, phase, now)) return std::nullopt;
  return FileTransferProgress{transfer, peer, phase, bytes, reportedTotal(total, bytes), message};
}

bool PasteProgressReporter::admit(const Uuid& transfer, FileTransferProgress::Phase phase, double now) {
  if (phase != FileTransferProgress::Phase::transferring) {
    times_.erase(transfer);
    return true;
  }
  const auto found = times_.find(transfer);
  // Written so that a non-finite time never holds events back for good.
  if (found != times_.end() && now - found->second < kInterval) return false;
  times_.insert_or_assign(transfer, now);
  return true;
}

}  // namespace quandrel
