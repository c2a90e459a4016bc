#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/paste/file_transfer_text.h"
#include "runtime/uuid.h"

namespace quandrel {

// Why an item of the person's copy is not in the folder after a paste.
enum class PasteItemMissing {
  notLocal,      // no file of the copying machine: another computer's file, a location of another kind
  unusableName,  // a name a paste cannot carry (a character it refuses, a name too long)
  sameName,      // another item of the same copy has this name
  notSent,       // offered, yet not sent (or left out for a reason this machine does not know)
};

// One item of the copy that did not arrive, by its name (another machine's
// text: shown as plain text only).
struct PasteMissingItem {
  std::string name;
  PasteItemMissing reason = PasteItemMissing::notSent;
  friend bool operator==(const PasteMissingItem&, const PasteMissingItem&) = default;
};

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
  // A paste's `ready`: the copied items (the top-level items of the
  // person's selection) placed, those skipped because they existed (Skip
  // All), and how many the copy held; 0 elsewhere.
  std::uint64_t copiedItems = 0;
  std::uint64_t skippedItems = 0;
  std::uint64_t expectedItems = 0;
  // A paste's `ready`: the items that did not arrive, by name where their
  // name is known, and how many more did not arrive whose names are not.
  std::vector<PasteMissingItem> missingItems;
  std::uint64_t unnamedMissingItems = 0;
  // A paste's `ready`: the person cut the items on the other machine (they
  // were copied; nothing is deleted on another machine's behalf).
  bool cut = false;
  // A paste's `conflict`: the first copied items found existing in the
  // folder, by name, and how many more of them exist.
  std::vector<std::string> existingItems;
  std::uint64_t moreExistingItems = 0;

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
