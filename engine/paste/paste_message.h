#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clipboard_source_revision.h"
#include "core/file_transfer_error.h"
#include "core/transfer_entry.h"
#include "engine/paste/file_transfer_progress.h"
#include "engine/wire/wire_message.h"
#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// The pasting machine's decision about one offered entry ("fileEntryDecision").
enum class PasteEntryDecision {
  copy,  // the entry will be written: send its content
  skip,  // the entry is left out: go on with the next item
  wait,  // an item of that name exists and the person is being asked; a second decision follows
};

// The typed form of the ten paste messages of the file lane. On the wire each
// is a WireMessage of version 1 carrying only the fields of its kind (the lane
// stamps `epoch`):
//   "pasteOffer"      offering -> pasting  transfer = offer id; fileNames = the
//                     first 16 names; offset = the number of offered items;
//                     clipboardSourceRevision (optional); fileLeftOut (optional:
//                     the first 16 copied items left out, with why); fileCut
//                     (optional: true when the person cut the items)
//   "pasteClear"      offering -> pasting  -
//   "pasteRequest"    pasting -> offering  transfer; entry = offer id; filePasteVersion 2
//   "pasteEntry"      offering -> pasting  transfer; fileEntry; filePasteVersion 2 when
//                     the request allowed decisions; fileTotalBytes (optional)
//   "pasteEntryReply" pasting -> offering  transfer; entry; fileEntryDecision
//   "pasteChunk"      offering -> pasting  transfer; entry; offset; data; fileTotalBytes (optional)
//   "pasteEnd"        offering -> pasting  transfer; entry; fileDigest; fileTotalBytes (optional)
//   "pasteCommit"     offering -> pasting  transfer; fileTotalBytes (optional)
//   "pasteComplete"   pasting -> offering  transfer
//   "pasteCancel"     either way           transfer; fileFailure (a failure word)
struct PasteMessage {
  static constexpr std::size_t kMaximumOfferNames = 16;      // names carried by one offer
  static constexpr std::size_t kMaximumOfferedItems = 512;   // items one offer may stand for
  static constexpr std::int64_t kDecisionVersion = 2;        // "answers every entry"
  static constexpr std::size_t kMaximumChunkBytes = 65536;   // a piece as accepted
  static constexpr std::size_t kSentChunkBytes = 32768;      // a piece as sent

  // The longest name of a left-out item that travels, in UTF-8 bytes.
  static constexpr std::size_t kMaximumLeftOutNameBytes = 255;

  struct Offer {
    Uuid id;
    std::vector<std::string> names;
    std::optional<std::uint64_t> itemCount;  // informational; receivers do not rely on it
    std::optional<ClipboardSourceRevision> sourceRevision;
    // Items of the person's copy that are not offered, and why: at most 16;
    // read without the ones whose name is empty, no UTF-8, over 255 bytes or
    // holds control or format characters; an unknown reason word reads as
    // `notSent`.
    std::vector<PasteMissingItem> leftOut;
    bool cut = false;
    friend bool operator==(const Offer&, const Offer&) = default;
  };
  struct Clear {
    friend bool operator==(const Clear&, const Clear&) = default;
  };
  struct Request {
    Uuid offer;
    bool admitEntries = true;  // the requester answers every entry (version 2 or later)
    friend bool operator==(const Request&, const Request&) = default;
  };
  struct Entry {
    TransferEntry entry;  // unjudged: the destination writer validates it
    bool decisions = false;  // the offering side waits for a decision (version exactly 2)
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  struct EntryReply {
    Uuid entry;
    PasteEntryDecision decision = PasteEntryDecision::copy;
    friend bool operator==(const EntryReply&, const EntryReply&) = default;
  };
  struct Chunk {
    Uuid entry;
    std::uint64_t offset = 0;
    Bytes data;  // 1...65536 bytes
    friend bool operator==(const Chunk&, const Chunk&) = default;
  };
  struct End {
    Uuid entry;
    std::string digest;  // unjudged: the writer compares it with what it wrote
    friend bool operator==(const End&, const End&) = default;
  };
  struct Commit {
    friend bool operator==(const Commit&, const Commit&) = default;
  };
  struct Complete {
    friend bool operator==(const Complete&, const Complete&) = default;
  };
  struct Cancel {
    std::optional<std::string> failure;  // any text; shown only through its fixed user text
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  // A message that cannot be used as it stands. `failure` absent: drop it
  // without an answer. `revoked`: a request to refuse ("cancelled").
  // `invalidSequence`: a message of a running pull that lacks a field, holds
  // an unusable piece, or is of a paste kind outside the ten; the receiver
  // first checks that the pull exists, is the sender's and is still allowed,
  // and only then fails it ("sequence").
  struct Unusable {
    std::optional<FileTransferError> failure;
    friend bool operator==(const Unusable&, const Unusable&) = default;
  };
  using Payload = std::variant<Offer, Clear, Request, Entry, EntryReply, Chunk, End, Commit, Complete, Cancel, Unusable>;

  // The transfer id (the offer id for an offer); absent only for "pasteClear"
  // and for messages dropped for lacking it.
  std::optional<Uuid> transfer;
  std::optional<Uuid> epoch;  // as stamped by the sending lane; absent in messages to send
  // The selection's total size, when known, on entries, chunks, ends and commits.
  std::optional<std::uint64_t> totalBytes;
  Payload payload;

  friend bool operator==(const PasteMessage&, const PasteMessage&) = default;

  // True exactly for kinds that begin with "paste" (case-sensitive).
  static bool isPasteKind(std::string_view kind);

  // Reads a received message whose kind begins with "paste" (its data is
  // moved out); nothing for any other kind. Never throws. The outcomes, in
  // this order:
  //   "pasteClear": Clear, whatever else it holds;
  //   no `transfer`: Unusable (drop);
  //   "pasteOffer" without `epoch` or `fileNames`, or with names that fail
  //     `validNames`: Unusable (drop);
  //   "pasteRequest" without `entry`: Unusable (revoked);
  //   "pasteEntryReply" without `entry`, or with a decision other than the
  //     three words: Unusable (drop);
  //   "pasteEntry" without `fileEntry`, "pasteChunk" without `entry`,
  //     `offset` or `data` or with a piece of 0 or over 65536 bytes,
  //     "pasteEnd" without `entry` or `fileDigest`, any other kind beginning
  //     with "paste": Unusable (invalidSequence);
  //   otherwise the typed kind. `version` is not examined.
  static std::optional<PasteMessage> read(WireMessage&& message);

  // The message to send: version 1, `epoch` absent, the fields of the kind.
  // An Offer carries at most its first 16 names; an Unusable has no form
  // (Error<FileTransferError> invalidSequence).
  WireMessage toWire() const&;
  // The same, moving a piece's content into the message instead of copying it.
  WireMessage toWire() &&;

  // Builders of the messages this program sends.
  // An offer of `names`: the first 16 travel, and the count; the first 16
  // of `leftOut` (names made well-formed UTF-8, control and format
  // characters shown as U+FFFD, cut to 255 bytes at a character), and `cut`. Throws Error<FileTransferError>:
  // limitExceeded for 0 or over 512 names, unsafePath for names that fail `validNames`.
  static PasteMessage offer(const Uuid& offer, const std::vector<std::string>& names,
                            std::optional<ClipboardSourceRevision> sourceRevision,
                            std::vector<PasteMissingItem> leftOut = {}, bool cut = false);

  // The word of a reason on the wire ("notLocal", "unusableName",
  // "sameName", "notSent"), and back (nothing for an unknown word).
  static std::string_view reasonWord(PasteItemMissing reason);
  static std::optional<PasteItemMissing> reasonOfWord(std::string_view word);
  static PasteMessage clear();
  static PasteMessage request(const Uuid& transfer, const Uuid& offer);
  static PasteMessage cancel(const Uuid& transfer, std::string_view failureWord);
  static PasteMessage make(const Uuid& transfer, Payload payload, std::optional<std::uint64_t> totalBytes = {});

  // Whether a list of offered names is acceptable: 1...512 names, each a
  // single safe path component (not empty, ".", ".."; no "/", "\", ":",
  // control or format character; at most 255 bytes of UTF-8) and no two equal
  // after canonical composition and case folding.
  static bool validNames(const std::vector<std::string>& names);
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::PasteEntryDecision> {
  static constexpr std::array<std::pair<PasteEntryDecision, std::string_view>, 3> table{{
      {PasteEntryDecision::copy, "copy"},
      {PasteEntryDecision::skip, "skip"},
      {PasteEntryDecision::wait, "wait"},
  }};
};
