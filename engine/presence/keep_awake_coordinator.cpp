#include "engine/presence/keep_awake_coordinator.h"

#include <algorithm>

namespace quandrel {

namespace {

template <typename Set>
bool intersects(const Set& a, const Set& b) {
  return std::any_of(a.begin(), a.end(), [&](const auto& item) { return b.contains(item); });
}

}  // namespace

std::shared_ptr<KeepAwakeCoordinator> KeepAwakeCoordinator::make(Power power, Scheduler& scheduler) {
  return std::shared_ptr<KeepAwakeCoordinator>(new KeepAwakeCoordinator(std::move(power), scheduler));
}

KeepAwakeCoordinator::KeepAwakeCoordinator(Power power, Scheduler& scheduler)
    : power_(std::move(power)), scheduler_(scheduler) {}

KeepAwakeCoordinator::~KeepAwakeCoordinator() {
  dropTimer();
  if (active_) power_.release();
}

KeepAwakeState KeepAwakeCoordinator::state() const {
  const bool claimed = !automaticLidPeers_.empty();
  const bool own = persistentSetting_ ? persistentSetting_->enabled() : active_;
  const Uuid revision = persistentSetting_ ? persistentSetting_->revision() : initialRevision_;
  std::optional<bool> manual;
  if (claimed) manual = persistentSetting_ && persistentSetting_->enabled();
  return KeepAwakeState(own || claimed, revision, persistentSetting_.has_value() || claimed,
                        claimed ? std::optional<bool>(true) : std::nullopt, manual);
}

std::optional<double> KeepAwakeCoordinator::activityPulseAge(double now) const {
  if (!active_) return std::nullopt;
  return std::max(0.0, now - lastPulse_);
}

void KeepAwakeCoordinator::restore(const std::optional<KeepAwakeState>& setting) {
  if (setting && !(setting->isValid() && setting->configured())) return;
  persistentSetting_ = setting;
  reconcile(scheduler_.now());
}

void KeepAwakeCoordinator::resume() {
  running_ = true;
  reconcile(scheduler_.now());
}

void KeepAwakeCoordinator::stop() {
  running_ = false;
  screenSharingPeers_.clear();
  closedLidCandidates_.clear();
  requests_.clear();
  authorized_.clear();
  reconcile(scheduler_.now());
}

void KeepAwakeCoordinator::setLidState(ScreenEnvironment::Lid lid, double now) {
  if (lid == ScreenEnvironment::Lid::unknown) return;
  const bool closed = lid == ScreenEnvironment::Lid::closed;
  if (closed == lidClosed_) return;
  lidClosed_ = closed;
  if (closed && active_) pulseNow(now);
  reconcile(now);
}

void KeepAwakeCoordinator::setAutomaticLidPeers(std::unordered_set<Uuid> peers) {
  automaticLidPeers_ = std::move(peers);
  reconcile(scheduler_.now());
}

void KeepAwakeCoordinator::setScreenSharingPeers(std::unordered_set<Uuid> peers) {
  if (peers == screenSharingPeers_) return;
  screenSharingPeers_ = std::move(peers);
  reconcile(scheduler_.now());
}

void KeepAwakeCoordinator::setClosedLidCandidates(std::unordered_set<Uuid> peers) {
  if (peers == closedLidCandidates_) return;
  closedLidCandidates_ = std::move(peers);
  reconcile(scheduler_.now());
}

void KeepAwakeCoordinator::setAuthorization(std::unordered_set<Uuid> peers) {
  authorized_ = std::move(peers);
  std::erase_if(requests_, [&](const auto& entry) { return !authorized_.contains(entry.first); });
  reconcile(scheduler_.now());
}

bool KeepAwakeCoordinator::request(const Uuid& peer, bool enabled, double now) {
  if (!authorized_.contains(peer)) return false;
  if (enabled) {
    requests_[peer] = now + kRequestLifetime;
  } else {
    requests_.erase(peer);
  }
  reconcile(now);
  return enabled && active_;
}

void KeepAwakeCoordinator::disconnected(const Uuid& peer) {
  requests_.erase(peer);
  reconcile(scheduler_.now());
}

bool KeepAwakeCoordinator::change(bool enabled, const std::optional<Uuid>& from,
                                  const std::optional<Uuid>& expectedRevision, const Save& save) {
  if (from && (!authorized_.contains(*from) || !expectedRevision)) return false;
  if (expectedRevision && *expectedRevision != state().revision()) return false;
  if (persistentSetting_ && persistentSetting_->enabled() == enabled) return true;
  const KeepAwakeState setting(enabled, Uuid::random(), true);
  save(setting);
  persistentSetting_ = setting;
  reconcile(scheduler_.now());
  return true;
}

bool KeepAwakeCoordinator::screenProtection() const {
  return intersects(screenSharingPeers_, authorized_) || (lidClosed_ && intersects(closedLidCandidates_, authorized_));
}

bool KeepAwakeCoordinator::wanted() const {
  const bool own = persistentSetting_ ? persistentSetting_->enabled() : !requests_.empty();
  return own || !automaticLidPeers_.empty() || screenProtection();
}

void KeepAwakeCoordinator::reportAutomaticLidProtection(bool screen) {
  const bool protection = running_ && (!automaticLidPeers_.empty() || screen);
  if (protection == automaticLidProtection_) return;
  automaticLidProtection_ = protection;
  if (onAutomaticLidProtectionChange) onAutomaticLidProtectionChange(protection);
}

void KeepAwakeCoordinator::reconcile(double now) {
  reportAutomaticLidProtection(screenProtection());
  const bool wasActive = active_;
  std::erase_if(requests_, [now](const auto& entry) { return entry.second <= now; });
  if (running_ && wanted()) {
    if (active_ && power_.held && !power_.held()) {
      power_.release();
      active_ = false;
    }
    if (!active_) {
      active_ = power_.acquire();
      if (active_) pulseNow(now);
    } else if (now - lastPulse_ >= (lidClosed_ ? kPulseThresholdLidClosed : kPulseThresholdLidOpen)) {
      pulseNow(now);
    }
    keepTimer(!persistentSetting_ || lidClosed_ ? kShortPeriod : kLongPeriod);
  } else {
    dropTimer();
    if (active_) {
      power_.release();
      active_ = false;
    }
    activityPulseSucceeded_.reset();
  }
  if (active_ != wasActive && onChange) onChange();
}

void KeepAwakeCoordinator::pulseNow(double now) {
  activityPulseSucceeded_ = power_.pulse();
  lastPulse_ = now;
}

void KeepAwakeCoordinator::keepTimer(double period) {
  if (timer_ && timerInterval_ == period) return;
  dropTimer();
  timerInterval_ = period;
  const std::uint64_t generation = ++timerGeneration_;
  timer_ = scheduler_.after(period, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->tick(generation);
  });
}

void KeepAwakeCoordinator::tick(std::uint64_t generation) {
  if (generation != timerGeneration_ || !timerInterval_) return;
  // The next firing first, so a reconciliation that keeps the period keeps
  // the repetition.
  timer_ = scheduler_.after(*timerInterval_, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->tick(generation);
  });
  reconcile(scheduler_.now());
}

void KeepAwakeCoordinator::dropTimer() {
  if (timer_) timer_->cancel();
  timer_.reset();
  timerInterval_.reset();
  ++timerGeneration_;
}

}  // namespace quandrel
