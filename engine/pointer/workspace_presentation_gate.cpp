#include "engine/pointer/workspace_presentation_gate.h"

namespace quandrel {

WorkspacePresentationGate::WorkspacePresentationGate() : owner_(Uuid::random()) {}

Uuid WorkspacePresentationGate::bind() {
  std::lock_guard guard(lock_);
  owner_ = Uuid::random();
  revision_ = 0;
  return owner_;
}

std::optional<std::uint64_t> WorkspacePresentationGate::stamp(const Uuid& binding) {
  std::lock_guard guard(lock_);
  if (owner_ != binding) return std::nullopt;
  return ++revision_;
}

bool WorkspacePresentationGate::isCurrent(const Uuid& binding, std::uint64_t revision) const {
  std::lock_guard guard(lock_);
  return owner_ == binding && revision_ == revision;
}

}  // namespace quandrel
