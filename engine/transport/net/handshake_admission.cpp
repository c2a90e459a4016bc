#include "engine/transport/net/handshake_admission.h"

namespace quandrel::net {

HandshakeAdmission admitHandshake(std::span<const PendingHandshake> pending, const IPv4Address& source,
                                  const HandshakeLimits& limits) {
  using Verdict = HandshakeAdmission::Verdict;
  std::size_t fromSource = 0;
  const PendingHandshake* oldest = nullptr;
  const PendingHandshake* ownStalled = nullptr;  // the source's oldest without progress
  for (const PendingHandshake& handshake : pending) {
    if (handshake.source == source) {
      ++fromSource;
      if (!handshake.progressed && (ownStalled == nullptr || handshake.order < ownStalled->order))
        ownStalled = &handshake;
    }
    if (oldest == nullptr || handshake.order < oldest->order) oldest = &handshake;
  }
  if (fromSource >= limits.perSource) {
    if (limits.displaceWithinSource && ownStalled != nullptr) return {Verdict::replaceOldest, ownStalled->order};
    return {Verdict::refuseSource, 0};
  }
  if (pending.size() < limits.total) return {Verdict::admit, 0};
  if (fromSource == 0 && oldest != nullptr) return {Verdict::replaceOldest, oldest->order};
  return {Verdict::refuseFull, 0};
}

}  // namespace quandrel::net
