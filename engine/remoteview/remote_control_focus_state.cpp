#include "engine/remoteview/remote_control_focus_state.h"

namespace quandrel {

void RemoteControlFocusState::begin() {
  if (active_) return;
  active_ = true;
  const std::optional<Owner> holder = callbacks_.current();
  previous_ = holder && !callbacks_.isOwn(*holder) ? holder : std::nullopt;
  callbacks_.acquire();
}

void RemoteControlFocusState::end() {
  if (!active_) return;
  active_ = false;
  const std::optional<Owner> holder = callbacks_.current();
  const std::optional<Owner> previous = std::exchange(previous_, std::nullopt);
  callbacks_.release();
  // Someone who took the focus during the period keeps it.
  if (holder && callbacks_.isOwn(*holder) && previous) callbacks_.restore(*previous);
}

}  // namespace quandrel
