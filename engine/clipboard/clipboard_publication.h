#pragma once

#include <optional>
#include <string_view>

#include "core/clipboard_source_revision.h"
#include "engine/clipboard/pasteboard_access.h"
#include "platform/pasteboard.h"
#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// The source stamp on pasteboard content written for a peer: the peer's
// device identifier and the revision of that content on the peer, as a
// small JSON record under a private pasteboard type. It tells whether the
// pasteboard still shows a given state of a peer, and whether it already
// shows a newer one, so that an older state never replaces a newer one.
// Clipboard publication, the clipboard receive path and the placeholder of
// on-demand file paste all use these operations.
//
// The reading operations take the locked pasteboard: the caller holds the
// pasteboard lock across the check and the write that depends on it. None
// fails: a stamp that cannot be written is left out, one that cannot be read
// counts as none, and an absent revision disables the stamp and both
// comparisons (content published without a revision is never recognised).
struct ClipboardPublication {
  static constexpr std::string_view kType = platform::pasteboard_type::kClipboardSource;
  // The largest stamp read; a longer one counts as none.
  static constexpr std::size_t kMaximumStampBytes = 4096;

  struct Source {
    Uuid peer;
    ClipboardSourceRevision revision;

    friend bool operator==(const Source&, const Source&) = default;
    // Keys "peer" and "revision"; both required when reading.
    json::Json toJson() const;
    static Source fromJson(const json::Json& j);
  };

  // Adds the stamp {peer, revision} to `item` (nothing for an absent revision).
  static void stamp(platform::Pasteboard::Item& item, const Uuid& peer,
                    const std::optional<ClipboardSourceRevision>& revision);
  // The stamp of the first item that carries one, decoded; nothing when there
  // is none or it does not decode.
  static std::optional<Source> source(const PasteboardAccess::Locked& board);
  // The pasteboard's stamp is exactly this peer and revision.
  static bool matches(const PasteboardAccess::Locked& board, const Uuid& peer,
                      const std::optional<ClipboardSourceRevision>& revision);
  // The pasteboard's stamp is from this peer and session, with a higher change.
  static bool isNewer(const PasteboardAccess::Locked& board, const Uuid& peer,
                      const std::optional<ClipboardSourceRevision>& revision);
  // A stamp's bytes decoded; nothing for anything but a valid stamp.
  static std::optional<Source> decode(ByteSpan bytes);
};

}  // namespace quandrel
