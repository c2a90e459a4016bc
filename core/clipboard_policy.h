#pragma once

#include <string_view>
#include <vector>

#include "core/canonical_string_set.h"
#include "core/clipboard_envelope.h"
#include "core/clipboard_kind.h"
#include "core/clipboard_rule.h"

namespace quandrel {

// Routing policy for clipboard content among several peers, over a list of
// directed rules. The order of the rules changes no answer. Content never
// goes from a peer to itself.
struct ClipboardPolicy {
  std::vector<ClipboardRule> rules;

  // True when some rule lets `kind` go from `source` to a different `destination`.
  bool permits(std::string_view source, std::string_view destination, ClipboardKind kind) const;

  // Every peer other than `from` that some rule lets `kind` reach from `from`.
  CanonicalStringSet destinations(std::string_view from, ClipboardKind kind) const;

  // Whether `holder`, which holds `envelope`, may pass it on to `next`: the
  // envelope's trail must be coherent (origin and holder visited, `next` not
  // yet), `next` must be an allowed destination, the holder must be the origin
  // or an allowed destination, and the rules must permit origin → next,
  // holder → next and, unless the holder is the origin, origin → holder.
  bool canForward(const ClipboardEnvelope& envelope, std::string_view holder, std::string_view next) const;

  friend bool operator==(const ClipboardPolicy&, const ClipboardPolicy&) = default;
};

}  // namespace quandrel
