#pragma once

// Which peer this machine controls now and which peer's screen it shows
// for the hand-off, and the decisions that hand-off events lead to. It
// decides and records; the owner (the workspace model) carries the results
// out through the remote view and its window. Keeps the recovery's target
// equal to the controlled peer. Single-threaded (the main queue).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/presence/automatic_screen_action.h"
#include "engine/presence/screen_handoff_recovery.h"
#include "engine/remoteview/remote_view_handoff.h"

namespace quandrel {

class ScreenHandoffLifecycle {
public:
  explicit ScreenHandoffLifecycle(std::shared_ptr<ScreenHandoffRecovery> recovery)
      : recovery_(std::move(recovery)) {}

  // Told when control enters a peer (a new controlled peer, not absent).
  std::function<void(const Uuid& peer)> onControlEntry;

  const std::optional<Uuid>& controlling() const { return controlling_; }
  // Points the recovery at the new value (a fresh series when it changed)
  // and tells `onControlEntry` about a newly entered peer.
  void setControlling(const std::optional<Uuid>& peer);

  // The peer whose screen is shown for the hand-off; written by the owner
  // when it starts or stops showing one.
  const std::optional<Uuid>& viewing() const { return viewing_; }
  void setViewing(const std::optional<Uuid>& peer) { viewing_ = peer; }

  ScreenHandoffRecovery& recovery() { return *recovery_; }

  // Control crossed into `peer`; `canShow`: its screen is to be shown. No
  // steps while the recovery does not allow a new request for it.
  std::vector<RemoteViewHandoffAction> begin(const Uuid& peer, bool canShow) const;
  // The automatic screen rule for `peer`, controlled and shown as recorded.
  AutomaticScreenAction automaticAction(const Uuid& peer, ScreenHandoffMode mode,
                                        const std::optional<ScreenEnvironment>& environment,
                                        ProximityState proximity, bool shortcutOverride, bool available) const;
  // Control came back from `peer`: clears the controlled peer and returns
  // the peer whose view the owner ends (the shown one, else `peer`).
  Uuid returnToLocal(const Uuid& peer);
  // A view of `peer` ended: when it was the shown one, clears it, counts a
  // failure for the recovery and returns true (the owner restores its
  // control presentation); else false with nothing changed.
  bool viewEnded(const Uuid& peer);

private:
  std::shared_ptr<ScreenHandoffRecovery> recovery_;
  std::optional<Uuid> controlling_;
  std::optional<Uuid> viewing_;
};

}  // namespace quandrel
