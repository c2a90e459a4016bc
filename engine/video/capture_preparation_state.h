#pragma once

#include <map>
#include <optional>

#include "core/remote_capture_profile.h"
#include "runtime/uuid.h"

namespace quandrel {

// Whether capture preparation is on, done, or in flight. Called under the
// preparation's lock.
struct CapturePreparationState {
  bool enabled = false;
  // The last preparation succeeded and nothing has made it stale since.
  bool prepared = false;
  // Token of the preparation in flight; at most one.
  std::optional<Uuid> pending;

  // Stores `enabled`. Without both `enabled` and `permission` clears
  // `prepared` and `pending` and gives nothing; otherwise a new token unless
  // already prepared or a preparation is pending.
  std::optional<Uuid> request(bool enabled, bool permission);
  bool isCurrent(const Uuid& token) const { return enabled && pending == token; }
  // Ends the preparation `token` (when it is current) with its outcome.
  void complete(const Uuid& token, bool success);
  // Something changed under a finished preparation: it is stale. One in
  // flight is left to finish.
  void systemChanged() {
    if (!pending) prepared = false;
  }
};

// The capture profile each viewing peer asked for, and the one selected.
struct CaptureProfileRequests {
  std::map<Uuid, RemoteCaptureProfile> values;
  std::optional<RemoteCaptureProfile> selected;

  // Stores (or, with no profile, removes) `peer`'s request; whether
  // `selected` changed. A new request wins whatever its size; after a
  // withdrawal the request of the peer whose UUID string sorts first does.
  bool update(const std::optional<RemoteCaptureProfile>& profile, const Uuid& peer);
};

}  // namespace quandrel
