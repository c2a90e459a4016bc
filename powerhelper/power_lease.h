#pragma once

// The power helper's lease table. Each caller (named by its token, the
// caller's unique bus name) holds at most one lease; while at least one
// unexpired lease exists and the machine is safe, the sleep override is on.
// When the last lease ends, or the machine stops being safe, the saved value
// is put back. A lease is granted only after the override was confirmed on.
//
// Not thread-safe: the helper calls it from its one event loop thread.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "powerhelper/sleep_override.h"

namespace quandrel {

class PowerLease {
public:
  static constexpr double kDefaultLeaseSeconds = 40;

  // Runs one recovery of a value a crashed earlier run left behind, so it is
  // put back before any caller is served; `recoveryPending()` is its failure.
  // `safe` is the safety test, `now` the uptime clock in seconds.
  PowerLease(std::unique_ptr<SleepOverride> power, std::function<bool()> safe, std::function<double()> now,
             double leaseSeconds = kDefaultLeaseSeconds);

  // true: grant or renew the lease of `token` for the next lease length; the
  // answer is false when not safe, while a recovery is still pending, or when
  // the override cannot be confirmed on (a failed confirmation puts the saved
  // value back at once and leaves the table as it is).
  // false: release it (an absent lease is no error); the answer is false only
  // when putting the setting back failed.
  // Either way a pending recovery is retried first.
  bool set(bool enabled, const std::string& token);

  // Drops expired leases (a lease expiring exactly now is gone), and every
  // lease when not safe; with no lease left, puts the saved value back (or
  // recovers one a failed earlier attempt left on disk).
  void maintain();

  // Removes the lease of `token`, if any, without putting anything back.
  void remove(const std::string& token);

  // Drops every lease and puts the saved value back; true when that worked.
  bool releaseAll();

  const std::map<std::string, double>& leases() const { return leases_; }
  // The last attempt to put the setting back failed and must be retried.
  bool recoveryPending() const { return recoveryPending_; }
  const SleepOverride& power() const { return *power_; }

private:
  std::map<std::string, double> leases_;  // token -> expiry in uptime seconds
  std::unique_ptr<SleepOverride> power_;
  std::function<bool()> safe_;
  std::function<double()> now_;
  double leaseSeconds_;
  bool recoveryPending_ = false;
};

}  // namespace quandrel
