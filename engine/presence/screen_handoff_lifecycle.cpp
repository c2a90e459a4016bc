#include "engine/presence/screen_handoff_lifecycle.h"

namespace quandrel {

void ScreenHandoffLifecycle::setControlling(const std::optional<Uuid>& peer) {
  const std::optional<Uuid> previous = controlling_;
  controlling_ = peer;
  recovery_->setTarget(peer);
  if (peer && peer != previous && onControlEntry) onControlEntry(*peer);
}

std::vector<RemoteViewHandoffAction> ScreenHandoffLifecycle::begin(const Uuid& peer, bool canShow) const {
  if (canShow && !recovery_->canRequest(peer)) return {};
  return RemoteViewHandoff::actions(viewing_, peer, canShow);
}

AutomaticScreenAction ScreenHandoffLifecycle::automaticAction(const Uuid& peer, ScreenHandoffMode mode,
                                                              const std::optional<ScreenEnvironment>& environment,
                                                              ProximityState proximity, bool shortcutOverride,
                                                              bool available) const {
  return resolveAutomaticScreen({.mode = mode,
                                 .environment = environment,
                                 .proximity = proximity,
                                 .controlling = controlling_ == peer,
                                 .shortcutOverride = shortcutOverride,
                                 .showing = viewing_ == peer,
                                 .available = available});
}

Uuid ScreenHandoffLifecycle::returnToLocal(const Uuid& peer) {
  setControlling(std::nullopt);
  return viewing_.value_or(peer);
}

bool ScreenHandoffLifecycle::viewEnded(const Uuid& peer) {
  if (viewing_ != peer) return false;
  viewing_.reset();
  recovery_->failed(peer);
  return true;
}

}  // namespace quandrel
