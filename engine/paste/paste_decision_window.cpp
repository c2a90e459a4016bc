#include "engine/paste/paste_decision_window.h"

namespace quandrel {

void PasteDecisionWindow::announced(const TransferEntry& entry, double now) {
  undecided_.push_back({entry.id, entry.path, entry.kind == TransferEntry::Kind::directory, 0, now});
  last_ = entry.id;
}

void PasteDecisionWindow::sent(std::uint64_t bytes) {
  if (undecided_.empty() || undecided_.back().id != last_) return;
  undecided_.back().bytes += bytes;
  bytes_ += bytes;
}

PasteDecisionWindow::Taken PasteDecisionWindow::decide(const Uuid& entry, PasteEntryDecision decision) {
  if (undecided_.empty() || undecided_.front().id != entry) return Taken::ignored;
  ++taken_;
  if (decision == PasteEntryDecision::wait) {
    waiting_ = true;
    return Taken::waitNoted;
  }
  const bool afterWait = waiting_;
  waiting_ = false;
  const Undecided decided = std::move(undecided_.front());
  undecided_.pop_front();
  bytes_ -= decided.bytes;
  if (decision == PasteEntryDecision::skip) {
    if (decided.folder) {
      skippedFolders_.add(decided.path);
    } else {
      skippedFile_ = decided.id;
    }
  }
  return afterWait ? Taken::waitNoted : Taken::decided;
}

bool PasteDecisionWindow::roomForEntry() const { return !waiting_ && undecided_.size() < kEntries && bytes_ < kBytes; }

bool PasteDecisionWindow::roomForContent() const {
  const bool lastDecided = undecided_.empty() || undecided_.back().id != last_;
  return lastDecided || (!waiting_ && bytes_ < kBytes);
}

std::optional<double> PasteDecisionWindow::deadline(double decision) const {
  if (undecided_.empty() || waiting_) return std::nullopt;
  return undecided_.front().announcedAt + decision;
}

}  // namespace quandrel
