#pragma once

#include <optional>
#include <set>

#include "core/input_ownership.h"
#include "core/input_sequence_gate.h"
#include "core/owned_input.h"
#include "runtime/uuid.h"

namespace quandrel {

// The lease under which a controlling peer's input is admitted on this computer:
// a lease id chosen by the controller, a deadline that every admitted message
// pushes `timeout` seconds past its arrival, consecutive sequence numbers
// starting at 1, and the keys and buttons held through it.
//
// Times are the caller's monotonic clock in seconds (system uptime). Nothing
// expires by itself: the owner compares `deadline()` with its clock or calls
// `expire`, and must let go of every input `expire` or `revoke` returns.
// Idle until `begin`; `revoke` or expiry make it idle again, and it can then
// be begun anew. Every refusal returns false and leaves the lease unchanged.
class ControlLease {
public:
  static constexpr double kMaximumTimeout = 10;

  // An idle lease. Precondition: `timeout` is finite, greater than 0 and at
  // most 10 seconds.
  explicit ControlLease(double timeout);

  // Present exactly while active.
  const std::optional<Uuid>& controller() const { return controller_; }
  const std::optional<Uuid>& leaseID() const { return leaseID_; }
  // The instant from which the lease is expired; 0 while idle.
  double deadline() const { return deadline_; }
  const InputOwnership& ownership() const { return ownership_; }
  double timeout() const { return timeout_; }

  // Starts the lease for `controller` at `now`. Refused unless authorized,
  // while any controller holds it (a lease begins once), and for a time that
  // is not finite or is negative.
  bool begin(const Uuid& controller, const Uuid& leaseID, bool authorized, double now);
  // Admits one message and extends the deadline to `now + timeout`. Refused
  // unless authorized, from the lease's controller under its lease id, at a
  // finite time no earlier than the last admitted one and before the
  // deadline, with the number after the last admitted one.
  bool accept(const Uuid& controller, const Uuid& leaseID, std::uint64_t sequence, bool authorized, double now);

  // Records a press through the lease; false while idle or when already held.
  bool press(OwnedInput input);
  // Forgets a held input whatever the lease's state; true when it was held.
  bool release(OwnedInput input);

  // Absent while idle or before the deadline. At or past the deadline, or for
  // a time that is not a number, ends the lease as `revoke` does and gives the
  // inputs that were held.
  std::optional<std::set<OwnedInput>> expire(double now);
  // Ends the lease unconditionally; gives the inputs that were held.
  std::set<OwnedInput> revoke();

private:
  std::optional<Uuid> controller_;
  std::optional<Uuid> leaseID_;
  double deadline_ = 0;
  InputOwnership ownership_;
  std::optional<InputSequenceGate> sequence_;
  double lastAcceptedAt_ = 0;
  double timeout_;
};

}  // namespace quandrel
