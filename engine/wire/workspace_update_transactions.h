#pragma once

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/wire/workspace_update_state.h"
#include "runtime/uuid.h"

namespace quandrel {

// Bookkeeping of remote software updates, both sides: the open request this
// computer has sent to each peer (token, the peer's connection epoch at the time,
// whether it has reported "installing"), the peers that came back after
// installing, and the last answer this computer gave to each requesting peer.
// Holds no timers and sends nothing. Not thread-safe: every call comes from
// the main queue. At most one request, mark and answer per peer.
class WorkspaceUpdateTransactions {
public:
  // Opens a request to `peer` with a new random token, replacing any earlier
  // one; `epoch` is the peer's connection epoch now (absent when unknown).
  // The peer's reconnection mark is dropped. Returns the token.
  Uuid begin(const Uuid& peer, std::optional<Uuid> epoch);
  // The token of the peer's open request.
  std::optional<Uuid> token(const Uuid& peer) const;
  // The peer reported "installing" (nothing without an open request).
  void markInstalling(const Uuid& peer);
  // Closes the peer's open request; marks and answers stay.
  void finish(const Uuid& peer);
  // A channel to `peer` became ready with `epoch`. Drops the answer recorded
  // for its earlier connection; true, leaving a reconnection mark, when the
  // peer had reported "installing" and came back on another epoch than the
  // one recorded at `begin`. The request stays open either way.
  bool connected(const Uuid& peer, const Uuid& epoch);
  // Removes the peer's reconnection mark; true exactly when it was there.
  bool consumeReconnect(const Uuid& peer);
  // The state last answered to `peer` when it was answered for `token`.
  std::optional<WorkspaceUpdateState> response(const Uuid& peer, const Uuid& token) const;
  // Records the answer given to `peer` for `token`, replacing any earlier one.
  void recordResponse(WorkspaceUpdateState state, const Uuid& token, const Uuid& peer);

private:
  struct Request {
    Uuid token;
    std::optional<Uuid> epoch;
    bool installing = false;
  };
  struct Served {
    Uuid token;
    WorkspaceUpdateState state;
  };

  std::unordered_map<Uuid, Request> requests_;
  std::unordered_set<Uuid> reconnected_;
  std::unordered_map<Uuid, Served> served_;
};

}  // namespace quandrel
