#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/transfer_entry.h"
#include "engine/paste/file_transfer_progress.h"

namespace quandrel {

// What one pull brings of the copy the person made on the other machine,
// counted in copied items (the top-level items of the selection, whatever
// they hold): which arrived (placed, or skipped because they existed), and
// which did not, with why. At the commit it says how the copy ended, so a
// copy that lost items never reads as complete:
//   every item arrived, none skipped: "Copy complete" with the count;
//   some skipped because they existed: how many were copied and skipped;
//   some did not arrive: how many of how many arrived, and those that did
//   not by name (the ones the copying machine left out, with its reason;
//   offered ones that never came, as not sent; beyond the names known, how
//   many more).
// A plain value, on the paste engine's queue.
class PasteItemsReport {
public:
  // The offer pulled: its first names (at most 16), how many items it held
  // (absent: as many as names), the items the copying machine left out, and
  // whether they were cut.
  PasteItemsReport(std::vector<std::string> offeredNames, std::optional<std::uint64_t> offeredCount,
                   std::vector<PasteMissingItem> leftOut, bool cut);

  // An entry was admitted (`placed`) or skipped because it existed. Only a
  // top-level entry is a copied item; later entries of the same name (none
  // are sent) count once.
  void admitted(const TransferEntry& entry, bool placed);

  // The names of the offered items, as far as the offer named them.
  const std::vector<std::string>& offeredNames() const { return offeredNames_; }

  // The outcome, filled into the pull's `ready` event: its message and the
  // item counts, missing items and cut.
  void fillReady(FileTransferProgress& ready) const;

private:
  std::vector<std::string> offeredNames_;
  std::uint64_t offeredCount_;
  std::vector<PasteMissingItem> leftOut_;
  bool cut_;
  std::set<std::string> arrived_;
  std::uint64_t copied_ = 0;
  std::uint64_t skipped_ = 0;
};

// The conflict question's list, filled into its `conflict` event: of the
// copied items found existing in the folder (`existing`, the one waiting
// for the answer first), the first `shown` by name, then how many more.
void fillExisting(FileTransferProgress& conflict, const std::vector<std::string>& existing, std::size_t shown = 3);

}  // namespace quandrel
