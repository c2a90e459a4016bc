#pragma once

#include <optional>
#include <set>
#include <string>

#include "runtime/uuid.h"

namespace quandrel {

// The viewing machine's keyboard layout as its shared-window input carries
// it: the layout id last accepted and the peers that follow it. A plain
// value of the coordinator (main queue).
struct SharedAppKeyboardLayoutState {
  std::optional<std::string> source;
  std::set<Uuid> enabled;

  // Takes `layout` when it is a valid id (an absent or invalid one keeps
  // the last) and always the peers; true when either changed.
  bool update(const std::optional<std::string>& layout, std::set<Uuid> enabledFor);
  // Takes a valid `layout` with a key event, without reporting a change.
  void adopt(const std::optional<std::string>& layout);
  // The id a message to `peer` carries: `source` for a following peer.
  std::optional<std::string> idFor(const Uuid& peer) const;
};

}  // namespace quandrel
