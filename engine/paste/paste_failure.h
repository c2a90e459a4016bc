#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_transfer_error.h"
#include "engine/paste/file_copy_failure.h"
#include "engine/paste/file_transfer_text.h"

namespace quandrel {

// How one paste failure is reported: the word that travels in "pasteCancel"
// and the diagnostic events (`filePasteFailed`) to record for it, in order.
// Pure values; usable from any thread.
struct PasteFailure {
  // One `filePasteFailed` event: lane 0 carries the word's diagnostic value;
  // lane 100 + operation carries a copy failure's system error number.
  struct Diagnostic {
    std::uint16_t lane = 0;
    std::int64_t value = 0;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
  };

  static constexpr std::uint16_t kCopyFailureLaneBase = 100;

  std::string word;
  std::vector<Diagnostic> diagnostics;

  friend bool operator==(const PasteFailure&, const PasteFailure&) = default;

  // The report of a transfer error: its word (see `wordOf`) and one lane-0 event.
  static PasteFailure of(FileTransferError error);
  // The report of a copy failure: its `wireCode`, then the lane 100 + raw
  // operation event with its system code, then the lane-0 event.
  static PasteFailure of(const FileCopyFailure& failure);
  // Classifies a caught error: `Error<FileTransferError>` and
  // `FileCopyFailure` as above; anything else (or no error) as "unavailable".
  static PasteFailure of(const std::exception_ptr& error);

  // unsafePath "path"; insufficientSpace "space"; invalidSequence, incomplete
  // "sequence"; integrity "changed"; revoked "cancelled"; unavailable
  // "unavailable"; destinationExists "exists"; invalidManifest,
  // limitExceeded "unsupported".
  static std::string_view wordOf(FileTransferError error);

  // The user text of a received or local failure word, compared exactly; an
  // absent or unknown word gives the interrupted text. Every text but the
  // one for "exists" says that completed files were kept. The word is never
  // part of the text.
  static FileTransferText text(std::optional<std::string_view> word);

  // The diagnostic value of a word: absent 0, "cancelled" 1, "changed" 2,
  // "exists" 3, "space" 4, "path" 5, "unsupported" 6, "sequence" 7,
  // "sourcePermission" 8, "sourceMissing" 9, "sourceRead" 10, any other 0.
  static std::int64_t diagnosticValue(std::optional<std::string_view> word);
};

}  // namespace quandrel
