#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "runtime/uuid.h"

namespace quandrel {

// Lets only the newest activation or return event of the currently bound
// capture reach the workspace model. The capture thread stamps an event; the
// binding and revision travel with it to the main queue, where `isCurrent`
// decides whether it is still delivered. Thread-safe: every operation takes
// the gate's own lock. One per pointer controller, living as long as it.
class WorkspacePresentationGate {
public:
  WorkspacePresentationGate();

  // A new binding for a newly built capture; every earlier binding and its
  // stamped events stop being current.
  Uuid bind();
  // The next revision under `binding`, or nothing when `binding` is stale
  // (the event that asked is then dropped).
  std::optional<std::uint64_t> stamp(const Uuid& binding);
  // True while `binding` is the current binding and `revision` its newest stamp.
  bool isCurrent(const Uuid& binding, std::uint64_t revision) const;

private:
  mutable std::mutex lock_;
  Uuid owner_;
  std::uint64_t revision_ = 0;
};

}  // namespace quandrel
