#include "engine/diagnostics/diagnostic_consent.h"

#include <limits>

namespace quandrel {

bool DiagnosticConsent::inScopeLocked(const Uuid& peer, double now) const {
  if (!scope_) return true;
  auto found = scope_->find(peer);
  const double until = found == scope_->end() ? 0 : found->second;
  return until > now;
}

bool DiagnosticConsent::activeLocked(const Uuid& peer, double now) const {
  return deadline_ > now && inScopeLocked(peer, now);
}

std::optional<Uuid> DiagnosticConsent::enable(bool on, double now) {
  std::lock_guard lock(mutex_);
  if (on) {
    local_ = Uuid::random();
    deadline_ = now + kSessionDuration;
  } else {
    local_.reset();
    deadline_ = 0;
  }
  receivedAt_.clear();
  return local_;
}

std::optional<Uuid> DiagnosticConsent::session(const Uuid& peer, double now) const {
  std::lock_guard lock(mutex_);
  if (!activeLocked(peer, now)) return std::nullopt;
  return local_;
}

std::optional<Uuid> DiagnosticConsent::liveSession(double now) const {
  std::lock_guard lock(mutex_);
  if (deadline_ <= now) return std::nullopt;
  return local_;
}

void DiagnosticConsent::setRemote(const std::optional<Uuid>& session, const Uuid& peer) {
  std::lock_guard lock(mutex_);
  std::optional<Uuid> stored;
  if (auto found = remote_.find(peer); found != remote_.end()) stored = found->second;
  if (stored != session) receivedAt_.erase(peer);
  if (session) {
    remote_.insert_or_assign(peer, *session);
  } else {
    remote_.erase(peer);
  }
}

std::optional<std::pair<Uuid, Uuid>> DiagnosticConsent::pair(const Uuid& peer, double now) const {
  std::lock_guard lock(mutex_);
  if (!activeLocked(peer, now) || !local_) return std::nullopt;
  auto remote = remote_.find(peer);
  if (remote == remote_.end()) return std::nullopt;
  return std::pair{*local_, remote->second};
}

bool DiagnosticConsent::accept(const Uuid& peer, const DiagnosticPacket& packet, double now) {
  if (!packet.valid()) return false;
  std::lock_guard lock(mutex_);
  if (!activeLocked(peer, now)) return false;
  if (!local_ || *local_ != packet.target) return false;
  auto remote = remote_.find(peer);
  if (remote == remote_.end() || remote->second != packet.source) return false;
  auto received = receivedAt_.find(peer);
  const double last = received == receivedAt_.end() ? -std::numeric_limits<double>::infinity() : received->second;
  if (now - last < kMinimumReportInterval) return false;
  receivedAt_.insert_or_assign(peer, now);
  return true;
}

void DiagnosticConsent::setScope(std::optional<Scope> scope) {
  std::lock_guard lock(mutex_);
  scope_ = std::move(scope);
}

std::optional<Uuid> DiagnosticConsent::request(const Uuid& peer) const {
  std::lock_guard lock(mutex_);
  auto found = requests_.find(peer);
  if (found == requests_.end()) return std::nullopt;
  return found->second;
}

void DiagnosticConsent::setRequest(const Uuid& peer, std::optional<Uuid> token) {
  std::lock_guard lock(mutex_);
  if (token) {
    requests_.insert_or_assign(peer, *token);
  } else {
    requests_.erase(peer);
  }
}

}  // namespace quandrel
