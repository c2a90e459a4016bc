#pragma once

#include "runtime/uuid.h"

namespace quandrel {

// What presence and proximity tell the remote screen about a controlled
// peer: its screen is shown or hidden automatically when its mode, lid,
// distance or view channel says so. Implemented by the screen view feature;
// main queue only.
class AutomaticScreen {
public:
  virtual ~AutomaticScreen() = default;
  // Something that decides whether the peer's screen may show changed: the
  // recovery of a failed showing starts afresh.
  virtual void environmentChanged(const Uuid& peer) = 0;
  // Applies the automatic rule to the peer now.
  virtual void reconcile(const Uuid& peer) = 0;
};

}  // namespace quandrel
