#pragma once

#include <optional>
#include <string>

#include "core/canonical_string_set.h"
#include "core/clipboard_kind.h"
#include "runtime/uuid.h"

namespace quandrel {

// One piece of clipboard content on its way between peers: where it was
// copied, where it may go, and which peers already hold it. Peer names
// compare under canonical equivalence.
struct ClipboardEnvelope {
  Uuid id;  // identifies the content; never changes on the way
  std::string origin;
  ClipboardKind kind = ClipboardKind::text;
  CanonicalStringSet allowedDestinations;
  CanonicalStringSet visited;

  // Without `visited` the envelope starts as held by its origin alone; a given
  // `visited` is used unchanged (the origin is not added).
  ClipboardEnvelope(Uuid id, std::string origin, ClipboardKind kind, CanonicalStringSet allowedDestinations,
                    std::optional<CanonicalStringSet> visited = std::nullopt);

  // A copy whose `visited` also holds `peer`; this envelope is unchanged.
  ClipboardEnvelope received(const std::string& peer) const;

  friend bool operator==(const ClipboardEnvelope& a, const ClipboardEnvelope& b) {
    return a.id == b.id && canonicallyEqual(a.origin, b.origin) && a.kind == b.kind &&
           canonicallyEqual(a.allowedDestinations, b.allowedDestinations) && canonicallyEqual(a.visited, b.visited);
  }
};

}  // namespace quandrel
