#pragma once

// The power helper's service logic, independent of the bus: requests,
// connection ends, the maintenance timer, shutdown and the one log line.
//
// Everything runs on one thread, the thread that runs `scheduler`'s timers
// (the helper's event loop); nothing here is locked.

#include <memory>
#include <string>

#include "powerhelper/power_lease.h"
#include "runtime/logger.h"
#include "runtime/scheduler.h"

namespace quandrel {

struct PowerDaemonTiming {
  double leaseSeconds = PowerLease::kDefaultLeaseSeconds;
  // The maintenance timer fires this long after it starts, then again every interval.
  double maintenanceInterval = 2;
};

class PowerDaemon {
public:
  using Timing = PowerDaemonTiming;

  static constexpr std::string_view kLogCategory = "closed-lid-power";
  static constexpr std::string_view kRefusalLine = "Closed-lid power request unavailable; no new lease granted";

  // Builds the lease table over `power` (which recovers a leftover value at
  // once) and starts the timer when that recovery failed.
  PowerDaemon(std::unique_ptr<SleepOverride> power, std::function<bool()> safe, Scheduler& scheduler,
              Timing timing = {});
  ~PowerDaemon();
  PowerDaemon(const PowerDaemon&) = delete;
  PowerDaemon& operator=(const PowerDaemon&) = delete;

  // One `setEnabled` request of the caller named `token`; the reply.
  bool set(bool enabled, const std::string& token);
  // The caller named `token` left the bus: its lease ends at once.
  void connectionEnded(const std::string& token);
  // A termination signal: drops every lease and puts the setting back. The
  // process exit status: 0 when the setting was put back, 1 when that failed
  // (the saved value then stays on disk for the next start).
  int shutdown();

  // The timer runs exactly while a lease is held or a recovery is pending.
  void maintainTimer();
  bool timerRunning() const { return timer_ != nullptr; }
  const PowerLease& lease() const { return lease_; }

private:
  void tick();

  Scheduler& scheduler_;
  Timing timing_;
  PowerLease lease_;
  std::shared_ptr<WorkItem> timer_;
  Logger logger_;
};

}  // namespace quandrel
