#include "engine/pairing/pairing_admission.h"

#include <algorithm>
#include <map>

namespace quandrel {

std::optional<std::size_t> PairingAdmission::makeRoom(std::span<const IPv4Address> waiting,
                                                      const IPv4Address& source) {
  std::map<IPv4Address, std::size_t> counts;
  for (const IPv4Address& address : waiting) ++counts[address];
  IPv4Address yielding = source;
  if (counts[source] < kPerSource) {
    if (waiting.size() < kInAll) return std::nullopt;
    // Ties go to the source whose oldest connection is the oldest.
    std::size_t most = 0;
    for (const IPv4Address& address : waiting) {
      if (counts[address] > most) {
        most = counts[address];
        yielding = address;
      }
    }
  }
  const auto oldest = std::find(waiting.begin(), waiting.end(), yielding);
  return static_cast<std::size_t>(oldest - waiting.begin());
}

}  // namespace quandrel
