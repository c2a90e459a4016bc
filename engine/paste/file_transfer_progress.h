#pragma once

#include <cstdint>

#include "engine/paste/file_transfer_text.h"
#include "runtime/uuid.h"

namespace quandrel {

// One progress event of a file transfer or paste, as shown to the person: the
// application keeps one row per `id`. A plain value, copied freely between
// threads. It deliberately has no equality: two events are never "the same".
struct FileTransferProgress {
  // Declaration order matters: the phases after `conflict` are final, and a
  // consumer that holds no row for an id creates none for a final event.
  enum class Phase { listing, transferring, conflict, ready, failed };

  Uuid id;             // the transfer, or the paste offer, the event belongs to
  Uuid peer;           // device identifier of the other machine
  Phase phase = Phase::listing;
  std::uint64_t bytes = 0;  // bytes done so far
  std::uint64_t total = 0;  // bytes expected in all; 0 while unknown
  FileTransferText message = FileTransferText::copying;  // the text shown for this event
  // A paste's `ready`: the announced items placed and those skipped because
  // they existed (Skip All). 0 elsewhere.
  std::uint64_t copiedItems = 0;
  std::uint64_t skippedItems = 0;

  // `ready` and `failed`.
  static constexpr bool isFinal(Phase phase) { return phase > Phase::conflict; }
};

// The person's single answer, for one transfer, to the items that already
// exist at its destination. It applies to every conflict of that transfer.
enum class FileConflictChoice {
  overwriteAll,  // replace every existing item of this copy
  skipAll,       // keep every existing item and skip the incoming one
  cancel,        // cancel the whole transfer
};

}  // namespace quandrel
