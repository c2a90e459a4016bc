#pragma once

// Whether this machine must stay awake for its paired machines, and the
// carrying out of it: while wanted, power assertions against idle sleep of
// the system and the display are held and user activity is declared at
// short intervals, so idle timers keep restarting.
//
// Four inputs make it wanted: this machine's own persisted setting, timed
// requests of authorised peers (only while there is no persisted setting),
// automatic closed-lid claims of peers, and protection of a session in
// which an authorised peer views this machine's screen (or may view it
// while the lid is closed).
//
// Single-threaded: the owner calls everything on one queue (the main
// queue), and the reconciliation timer, scheduled through the given
// scheduler, must fire on that same queue. Times are seconds of uptime.

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/wire/records/keep_awake_state.h"
#include "engine/wire/records/screen_environment.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"

namespace quandrel {

class KeepAwakeCoordinator : public std::enable_shared_from_this<KeepAwakeCoordinator> {
public:
  static constexpr double kRequestLifetime = 45;
  static constexpr double kPulseThresholdLidOpen = 14.9;
  static constexpr double kPulseThresholdLidClosed = 0.9;
  static constexpr double kShortPeriod = 1;
  static constexpr double kLongPeriod = 15;

  struct Power {
    // Takes the assertions against idle sleep; true when they are held.
    // Called only while they are not held.
    std::function<bool()> acquire;
    // Drops them. Called only while they are held.
    std::function<void()> release;
    // Declares user activity; true on success.
    std::function<bool()> pulse;
    // Whether what `acquire` took is still held: a system service that
    // restarts may have let go of it. Asked while held, at every
    // reconciliation; what was lost is released and taken again, and while
    // that fails the coordinator is not active. None: held until released.
    std::function<bool()> held;
  };

  // Stores a new persisted setting; throws when it cannot be stored.
  using Save = std::function<void(const KeepAwakeState&)>;

  // `scheduler` must outlive the coordinator. Starts running, with nothing
  // wanted and nothing held.
  static std::shared_ptr<KeepAwakeCoordinator> make(Power power, Scheduler& scheduler);
  // Releases the assertions when held and cancels the timer.
  ~KeepAwakeCoordinator();
  KeepAwakeCoordinator(const KeepAwakeCoordinator&) = delete;
  KeepAwakeCoordinator& operator=(const KeepAwakeCoordinator&) = delete;

  // Set by the owner before the first operation.
  // `active` changed.
  std::function<void()> onChange;
  // Automatic closed-lid protection changed to the given value.
  std::function<void(bool)> onAutomaticLidProtectionChange;

  bool active() const { return active_; }
  // Result of the last pulse; absent while not active.
  std::optional<bool> activityPulseSucceeded() const { return activityPulseSucceeded_; }
  // The setting this machine publishes (always version 1).
  KeepAwakeState state() const;
  double activityPulseInterval() const { return lidClosed_ ? kShortPeriod : kLongPeriod; }
  // Seconds since the last pulse (at least 0); absent while not active.
  std::optional<double> activityPulseAge(double now) const;

  // Adopts `setting` when it is absent, or valid and configured; ignores
  // any other without reconciling.
  void restore(const std::optional<KeepAwakeState>& setting);
  void resume();
  // Stops keeping awake: forgets viewers, closed-lid candidates, requests
  // and authorisations; keeps the persisted setting and the claims.
  void stop();
  // An unknown lid changes nothing; no lid counts as open.
  void setLidState(ScreenEnvironment::Lid lid, double now);
  void setAutomaticLidPeers(std::unordered_set<Uuid> peers);
  void setScreenSharingPeers(std::unordered_set<Uuid> peers);
  void setClosedLidCandidates(std::unordered_set<Uuid> peers);
  // Drops the timed requests of peers no longer authorised.
  void setAuthorization(std::unordered_set<Uuid> peers);
  // A timed request of `peer` (45 s): false for an unauthorised peer with
  // nothing changed; otherwise `active` for an enabling request, false for
  // a disabling one.
  bool request(const Uuid& peer, bool enabled, double now);
  void disconnected(const Uuid& peer);
  // A change of the persisted setting, by `from` (absent: this machine's
  // own person) who saw `expectedRevision`. False for an unauthorised
  // peer, a peer without a revision, or a revision that is no longer the
  // published one; true without saving when the setting already has that
  // value. A failing `save` propagates and changes nothing.
  bool change(bool enabled, const std::optional<Uuid>& from, const std::optional<Uuid>& expectedRevision,
              const Save& save);
  void reconcile(double now);

private:
  KeepAwakeCoordinator(Power power, Scheduler& scheduler);

  bool screenProtection() const;
  bool wanted() const;
  void reportAutomaticLidProtection(bool screen);
  void pulseNow(double now);
  void keepTimer(double period);
  void dropTimer();
  void tick(std::uint64_t generation);

  Power power_;
  Scheduler& scheduler_;
  std::unordered_set<Uuid> authorized_;
  std::unordered_map<Uuid, double> requests_;
  double lastPulse_ = 0;
  bool lidClosed_ = false;
  std::optional<bool> activityPulseSucceeded_;
  std::optional<KeepAwakeState> persistentSetting_;
  std::unordered_set<Uuid> automaticLidPeers_;
  std::unordered_set<Uuid> screenSharingPeers_;
  std::unordered_set<Uuid> closedLidCandidates_;
  Uuid initialRevision_ = Uuid::random();
  bool running_ = true;
  std::optional<double> timerInterval_;
  std::shared_ptr<WorkItem> timer_;
  // Renewed with every timer; a tick of an older one does nothing.
  std::uint64_t timerGeneration_ = 0;
  bool active_ = false;
  bool automaticLidProtection_ = false;
};

}  // namespace quandrel
