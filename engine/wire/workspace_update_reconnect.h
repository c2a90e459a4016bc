#pragma once

#include <optional>

#include "runtime/uuid.h"

namespace quandrel {

// Whether a peer that is being updated has come back after installing.
struct WorkspaceUpdateReconnect {
  // True exactly when the peer reported "installing" and now connects with an
  // epoch other than the one current when the update was requested (known).
  static constexpr bool endsWait(bool installing, const std::optional<Uuid>& requestedEpoch,
                                 const Uuid& connectedEpoch) {
    return installing && requestedEpoch && *requestedEpoch != connectedEpoch;
  }
};

}  // namespace quandrel
