#include "powerhelper/power_daemon.h"

namespace quandrel {

PowerDaemon::PowerDaemon(std::unique_ptr<SleepOverride> power, std::function<bool()> safe, Scheduler& scheduler,
                         Timing timing)
    : scheduler_(scheduler),
      timing_(timing),
      lease_(std::move(power), std::move(safe), [&scheduler] { return scheduler.now(); }, timing.leaseSeconds),
      logger_(std::string(kLogCategory)) {
  maintainTimer();
}

PowerDaemon::~PowerDaemon() {
  if (timer_) timer_->cancel();
}

bool PowerDaemon::set(bool enabled, const std::string& token) {
  bool granted = lease_.set(enabled, token);
  maintainTimer();
  if (!granted) logger_.error(kRefusalLine);
  return granted;
}

void PowerDaemon::connectionEnded(const std::string& token) {
  lease_.maintain();
  lease_.remove(token);
  lease_.maintain();
  maintainTimer();
  if (lease_.recoveryPending()) logger_.error(kRefusalLine);
}

int PowerDaemon::shutdown() {
  bool ok = lease_.releaseAll();
  if (timer_) timer_->cancel();
  timer_.reset();
  return ok ? 0 : 1;
}

void PowerDaemon::maintainTimer() {
  bool needed = !lease_.leases().empty() || lease_.recoveryPending();
  if (needed) {
    if (!timer_) timer_ = scheduler_.after(timing_.maintenanceInterval, [this] { tick(); });
  } else if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
}

// The timer is one-shot; each tick arms the next one while it is still needed.
void PowerDaemon::tick() {
  timer_.reset();
  lease_.maintain();
  maintainTimer();
}

}  // namespace quandrel
