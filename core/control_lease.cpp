#include "core/control_lease.h"

#include <cassert>
#include <cmath>

namespace quandrel {

ControlLease::ControlLease(double timeout) : timeout_(timeout) {
  assert(std::isfinite(timeout) && timeout > 0 && timeout <= kMaximumTimeout);
}

bool ControlLease::begin(const Uuid& controller, const Uuid& leaseID, bool authorized, double now) {
  if (!authorized) return false;
  if (controller_) return false;
  if (!std::isfinite(now) || now < 0) return false;
  controller_ = controller;
  leaseID_ = leaseID;
  sequence_.emplace(leaseID);
  lastAcceptedAt_ = now;
  deadline_ = now + timeout_;
  return true;
}

bool ControlLease::accept(const Uuid& controller, const Uuid& leaseID, std::uint64_t sequence, bool authorized,
                          double now) {
  if (!authorized) return false;
  if (controller_ != controller) return false;
  if (leaseID_ != leaseID || !std::isfinite(now)) return false;
  if (!(lastAcceptedAt_ <= now && now < deadline_)) return false;
  if (!sequence_ || !sequence_->accept(leaseID, sequence)) return false;
  lastAcceptedAt_ = now;
  deadline_ = now + timeout_;
  return true;
}

bool ControlLease::press(OwnedInput input) {
  if (!controller_) return false;
  return ownership_.press(input);
}

bool ControlLease::release(OwnedInput input) { return ownership_.release(input); }

std::optional<std::set<OwnedInput>> ControlLease::expire(double now) {
  if (!controller_) return std::nullopt;
  if (std::isfinite(now) && now < deadline_) return std::nullopt;
  return revoke();
}

std::set<OwnedInput> ControlLease::revoke() {
  controller_.reset();
  leaseID_.reset();
  sequence_.reset();
  deadline_ = 0;
  lastAcceptedAt_ = 0;
  return ownership_.releaseAll();
}

}  // namespace quandrel
