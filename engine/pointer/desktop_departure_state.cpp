#include "engine/pointer/desktop_departure_state.h"

namespace quandrel {

DesktopDepartureState::~DesktopDepartureState() { restore(std::nullopt); }

void DesktopDepartureState::leave(const Uuid& peer, const DesktopDeparturePolicy& policy) {
  restore(std::nullopt);
  peer_ = peer;
  if (policy.clearFocus) clearFocus();
  if (policy.hideCursor && operations_.hide) hidden_ = operations_.hide();
}

void DesktopDepartureState::restore(const std::optional<Uuid>& peer) {
  if (peer.has_value() && peer_ != peer) return;
  if (hidden_) {
    if (operations_.show) operations_.show();
    hidden_ = false;
  }
  peer_.reset();
}

void DesktopDepartureState::clearFocus() {
  if (operations_.clearFocus) operations_.clearFocus();
}

}  // namespace quandrel
