#pragma once

#include <compare>
#include <cstdint>

#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// Identifies one clipboard state on its source computer: the source's pasteboard
// session (one random identifier per program run) and the pasteboard's change
// count when the content was captured.
struct ClipboardSourceRevision {
  Uuid session;
  std::int64_t change = 0;

  friend bool operator==(const ClipboardSourceRevision&, const ClipboardSourceRevision&) = default;

  // Revisions are ordered only within one session, by `change` (larger is
  // newer); revisions of different sessions are unordered.
  friend std::partial_ordering operator<=>(const ClipboardSourceRevision& a, const ClipboardSourceRevision& b) {
    if (a.session != b.session) return std::partial_ordering::unordered;
    return a.change <=> b.change;
  }

  // Both keys are always written and both are required.
  json::Json toJson() const;
  static ClipboardSourceRevision fromJson(const json::Json& j);
};

}  // namespace quandrel
