#include "core/clipboard_envelope.h"

#include <utility>

namespace quandrel {

ClipboardEnvelope::ClipboardEnvelope(Uuid id, std::string origin, ClipboardKind kind,
                                     CanonicalStringSet allowedDestinations,
                                     std::optional<CanonicalStringSet> visited)
    : id(id), origin(std::move(origin)), kind(kind), allowedDestinations(std::move(allowedDestinations)) {
  if (visited) {
    this->visited = std::move(*visited);
  } else {
    this->visited.insert(this->origin);
  }
}

ClipboardEnvelope ClipboardEnvelope::received(const std::string& peer) const {
  ClipboardEnvelope copy = *this;
  copy.visited.insert(peer);
  return copy;
}

}  // namespace quandrel
