#include "engine/paste/paste_items_report.h"

#include <algorithm>
#include <utility>

namespace quandrel {

PasteItemsReport::PasteItemsReport(std::vector<std::string> offeredNames, std::optional<std::uint64_t> offeredCount,
                                   std::vector<PasteMissingItem> leftOut, bool cut)
    : offeredNames_(std::move(offeredNames)),
      offeredCount_(std::max<std::uint64_t>(offeredCount.value_or(0), offeredNames_.size())),
      leftOut_(std::move(leftOut)),
      cut_(cut) {}

void PasteItemsReport::admitted(const TransferEntry& entry, bool placed) {
  if (entry.path.size() != 1 || !arrived_.insert(entry.path.front()).second) return;
  ++(placed ? copied_ : skipped_);
}

void PasteItemsReport::fillReady(FileTransferProgress& ready) const {
  ready.copiedItems = copied_;
  ready.skippedItems = skipped_;
  ready.expectedItems = offeredCount_ + leftOut_.size();
  ready.cut = cut_;
  ready.missingItems = leftOut_;
  std::uint64_t namedNotSent = 0;
  for (const auto& name : offeredNames_) {
    if (arrived_.contains(name)) continue;
    ready.missingItems.push_back({name, PasteItemMissing::notSent});
    ++namedNotSent;
  }
  const std::uint64_t arrived = copied_ + skipped_;
  const std::uint64_t unnamed = offeredCount_ > arrived + namedNotSent ? offeredCount_ - arrived - namedNotSent : 0;
  ready.unnamedMissingItems = unnamed;
  using T = FileTransferText;
  if (!ready.missingItems.empty() || unnamed > 0) {
    ready.message = T::copyIncomplete;
  } else if (skipped_ > 0) {
    ready.message = T::copyCompleteWithSkipped;
  } else {
    ready.message = T::copyComplete;
  }
}

void fillExisting(FileTransferProgress& conflict, const std::vector<std::string>& existing, std::size_t shown) {
  const std::size_t named = std::min(existing.size(), shown);
  conflict.existingItems.assign(existing.begin(), existing.begin() + static_cast<std::ptrdiff_t>(named));
  conflict.moreExistingItems = existing.size() - named;
}

}  // namespace quandrel
