#include "core/clipboard_policy.h"

#include <algorithm>

namespace quandrel {

bool ClipboardPolicy::permits(std::string_view source, std::string_view destination, ClipboardKind kind) const {
  if (canonicallyEqual(source, destination)) return false;
  return std::any_of(rules.begin(), rules.end(), [&](const ClipboardRule& rule) {
    return rule.kinds.contains(kind) && canonicallyEqual(rule.source, source) &&
           canonicallyEqual(rule.destination, destination);
  });
}

CanonicalStringSet ClipboardPolicy::destinations(std::string_view from, ClipboardKind kind) const {
  CanonicalStringSet result;
  for (const auto& rule : rules) {
    if (rule.kinds.contains(kind) && canonicallyEqual(rule.source, from) && !canonicallyEqual(rule.destination, from))
      result.insert(rule.destination);
  }
  return result;
}

bool ClipboardPolicy::canForward(const ClipboardEnvelope& envelope, std::string_view holder,
                                 std::string_view next) const {
  const auto& visited = envelope.visited;
  const auto& allowed = envelope.allowedDestinations;
  const bool holderIsOrigin = canonicallyEqual(holder, envelope.origin);
  if (!visited.contains(envelope.origin)) return false;
  if (!visited.contains(holder)) return false;
  if (visited.contains(next)) return false;
  if (!allowed.contains(next)) return false;
  if (!holderIsOrigin && !allowed.contains(holder)) return false;
  if (!permits(envelope.origin, next, envelope.kind)) return false;
  if (!permits(holder, next, envelope.kind)) return false;
  return holderIsOrigin || permits(envelope.origin, holder, envelope.kind);
}

}  // namespace quandrel
