#include "engine/presence/proximity_service_index.h"

namespace quandrel {

ProximityServiceIndex::ProximityServiceIndex(const std::unordered_map<Uuid, Uuid>& targets) {
  for (const auto& [peer, token] : targets) peersByService_[token].insert(peer);
}

std::unordered_set<Uuid> ProximityServiceIndex::peers(std::span<const Uuid> services,
                                                      std::span<const Uuid> overflow) const {
  std::unordered_set<Uuid> found;
  for (const auto list : {services, overflow}) {
    for (const Uuid& service : list) {
      const auto entry = peersByService_.find(service);
      if (entry != peersByService_.end()) found.insert(entry->second.begin(), entry->second.end());
    }
  }
  return found;
}

}  // namespace quandrel
