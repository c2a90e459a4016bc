#include "powerhelper/power_lease.h"

#include <iterator>

namespace quandrel {

PowerLease::PowerLease(std::unique_ptr<SleepOverride> power, std::function<bool()> safe, std::function<double()> now,
                       double leaseSeconds)
    : power_(std::move(power)), safe_(std::move(safe)), now_(std::move(now)), leaseSeconds_(leaseSeconds) {
  recoveryPending_ = !power_->recover();
}

bool PowerLease::set(bool enabled, const std::string& token) {
  maintain();
  if (!enabled) {
    leases_.erase(token);
    maintain();
    return !recoveryPending_;
  }
  if (!safe_() || recoveryPending_) return false;
  if (!power_->enable()) {
    recoveryPending_ = !power_->restore();
    return false;
  }
  leases_[token] = now_() + leaseSeconds_;
  return true;
}

void PowerLease::maintain() {
  double t = now_();
  std::erase_if(leases_, [t](const auto& entry) { return entry.second <= t; });
  if (!safe_()) leases_.clear();
  if (!leases_.empty()) return;
  bool ok = power_->previous() ? power_->restore() : power_->recover();
  recoveryPending_ = !ok;
}

void PowerLease::remove(const std::string& token) { leases_.erase(token); }

bool PowerLease::releaseAll() {
  leases_.clear();
  bool ok = power_->restore();
  recoveryPending_ = !ok;
  return ok;
}

}  // namespace quandrel
