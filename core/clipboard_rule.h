#pragma once

#include <set>
#include <string>

#include "core/canonical_string_set.h"
#include "core/clipboard_kind.h"

namespace quandrel {

// One directed permission: content of `kinds` may go from the peer `source`
// to the peer `destination`. An empty `kinds` permits nothing. Peer names
// compare under canonical equivalence.
struct ClipboardRule {
  std::string source;
  std::string destination;
  std::set<ClipboardKind> kinds;

  friend bool operator==(const ClipboardRule& a, const ClipboardRule& b) {
    return canonicallyEqual(a.source, b.source) && canonicallyEqual(a.destination, b.destination) &&
           a.kinds == b.kinds;
  }
};

}  // namespace quandrel
