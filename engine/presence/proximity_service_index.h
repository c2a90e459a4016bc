#pragma once

#include <span>
#include <unordered_map>
#include <unordered_set>

#include "runtime/uuid.h"

namespace quandrel {

// Maps the service identifiers heard in advertisements back to the peers
// that advertise under them. A peer advertises its token as a 128-bit
// service identifier; several peers may share one.
class ProximityServiceIndex {
public:
  ProximityServiceIndex() = default;
  // `targets`: each watched peer with the token it advertises.
  explicit ProximityServiceIndex(const std::unordered_map<Uuid, Uuid>& targets);

  // The peers advertising any of `services` or `overflow` (the two lists of
  // one advertisement), each once; unknown identifiers are skipped.
  std::unordered_set<Uuid> peers(std::span<const Uuid> services, std::span<const Uuid> overflow) const;

private:
  std::unordered_map<Uuid, std::unordered_set<Uuid>> peersByService_;
};

}  // namespace quandrel
