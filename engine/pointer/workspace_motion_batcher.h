#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "engine/wire/records/input_packet.h"
#include "runtime/uuid.h"

namespace quandrel {

// Thins the pointer motion forwarded to peers: at most one motion leaves per
// `kInterval`, newer positions of the same peer and event type replace a
// pending one, and a quiet pointer's first move leaves at once. Callers
// `flush()` before sending any other input, so nothing overtakes older
// motion.
//
// Not thread-safe: every call, including the deferred work handed to
// `schedule`, runs on the owner's serial queue. Made with `make` (deferred
// work holds the batcher weakly and does nothing once it is gone).
class WorkspaceMotionBatcher : public std::enable_shared_from_this<WorkspaceMotionBatcher> {
public:
  static constexpr double kInterval = 0.004;
  // Event types that are motion: mouse moved, left/right/other mouse dragged.
  static constexpr std::uint32_t kMouseMoved = 5;
  static bool isMotion(std::uint32_t type) { return type == 5 || type == 6 || type == 7 || type == 27; }

  struct Motion {
    Uuid peer;
    InputPacket packet;
    // Uptime seconds when the capture handed the packet over.
    double capturedAt = 0;

    friend bool operator==(const Motion&, const Motion&) = default;
  };

  // `now`: uptime seconds. `schedule(delay, work)`: runs `work` on the
  // owner's queue after `delay` seconds. `send`: forwards one motion. All
  // three are called only from within `enqueue`, `flush` and deferred work.
  using Now = std::function<double()>;
  using Schedule = std::function<void(double delay, std::function<void()> work)>;
  using Send = std::function<void(const Motion&)>;

  static std::shared_ptr<WorkspaceMotionBatcher> make(Now now, Schedule schedule, Send send);

  // Takes one motion: sends it at once, holds it as the newest pending
  // motion, or first sends a pending motion of another peer or type.
  void enqueue(Motion motion);
  // Sends the pending motion, if any.
  void flush();
  // Forgets the pending motion without sending it; an outstanding deferred
  // flush then does nothing, and the next mouse move leaves at once.
  void reset();

  bool hasPending() const { return pending_.has_value(); }

private:
  WorkspaceMotionBatcher(Now now, Schedule schedule, Send send);

  Now now_;
  Schedule schedule_;
  Send send_;
  std::optional<Motion> pending_;
  std::optional<Uuid> scheduled_;
  double lastSent_ = -std::numeric_limits<double>::infinity();
};

}  // namespace quandrel
