#pragma once

#include <optional>
#include <vector>

#include "runtime/uuid.h"

namespace quandrel {

// One step that follows a change of the screen hand-off target.
struct RemoteViewHandoffAction {
  enum class Kind { stop, request, hide };

  Kind kind = Kind::hide;
  // The peer whose view ends (stop) or is asked for (request); none for hide.
  std::optional<Uuid> peer;

  static RemoteViewHandoffAction stop(const Uuid& peer) { return {Kind::stop, peer}; }
  static RemoteViewHandoffAction request(const Uuid& peer) { return {Kind::request, peer}; }
  static RemoteViewHandoffAction hide() { return {Kind::hide, std::nullopt}; }

  friend bool operator==(const RemoteViewHandoffAction&, const RemoteViewHandoffAction&) = default;
};

struct RemoteViewHandoff {
  // The view steps a move of control to `next` needs, when `previous` is
  // the peer shown now: nothing when it is already shown and may be;
  // otherwise the end of the shown view first (also when it is `next`'s),
  // then a request for `next` when its screen may be shown, else hiding the
  // screen. Pure; at most two steps.
  static std::vector<RemoteViewHandoffAction> actions(const std::optional<Uuid>& previous, const Uuid& next,
                                                      bool canShowScreen) {
    if (previous == next && canShowScreen) return {};
    std::vector<RemoteViewHandoffAction> steps;
    if (previous) steps.push_back(RemoteViewHandoffAction::stop(*previous));
    steps.push_back(canShowScreen ? RemoteViewHandoffAction::request(next) : RemoteViewHandoffAction::hide());
    return steps;
  }
};

}  // namespace quandrel
