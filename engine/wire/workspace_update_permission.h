#pragma once

#include <optional>

namespace quandrel {

// Whether the software-update front end may offer to update a peer.
struct WorkspaceUpdatePermission {
  // True exactly when the peer is connected and has announced it can install
  // remote updates, no request to it is open, and its access record does not
  // refuse control (`controlAllowed` absent: no record has arrived, which allows).
  static constexpr bool canRequest(bool connected, bool capable, std::optional<bool> controlAllowed,
                                   bool requestPending) {
    return connected && capable && !requestPending && controlAllowed != false;
  }
};

}  // namespace quandrel
