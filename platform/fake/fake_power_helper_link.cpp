#include "platform/fake/fake_power_helper_link.h"

#include <algorithm>

namespace quandrel::platform {

class FakePowerHelperLink::FakeConnection final : public Connection {
public:
  FakeConnection(std::weak_ptr<FakePowerHelperLink*> owner, std::size_t index)
      : owner_(std::move(owner)), index_(index) {}
  ~FakeConnection() override {
    if (auto owner = owner_.lock()) (*owner)->closed(index_);
  }

  void setEnabled(bool enabled, std::function<void(std::optional<bool> granted)> reply) override {
    if (auto owner = owner_.lock()) return (*owner)->request(index_, enabled, std::move(reply));
    if (reply) reply(std::nullopt);
  }

private:
  std::weak_ptr<FakePowerHelperLink*> owner_;
  std::size_t index_;
};

bool FakePowerHelperLink::supported() const {
  std::lock_guard lock(mutex_);
  return supported_;
}

PowerHelperLink::Registration FakePowerHelperLink::registration() {
  std::lock_guard lock(mutex_);
  return registration_;
}

std::unique_ptr<PowerHelperLink::Connection> FakePowerHelperLink::connect(std::function<void()> invalidated) {
  std::lock_guard lock(mutex_);
  connections_.push_back({.onInvalidated = std::move(invalidated)});
  return std::make_unique<FakeConnection>(anchor_, connections_.size() - 1);
}

bool FakePowerHelperLink::helperInstalled() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

bool FakePowerHelperLink::registerHelper() {
  std::lock_guard lock(mutex_);
  ++registers_;
  if (registrationSucceeds_) registration_ = afterRegistering_;
  return registrationSucceeds_;
}

void FakePowerHelperLink::openApprovalSettings() {
  std::lock_guard lock(mutex_);
  ++approvals_;
}

void FakePowerHelperLink::setSupported(bool supported) {
  std::lock_guard lock(mutex_);
  supported_ = supported;
}

void FakePowerHelperLink::setRegistration(Registration registration) {
  std::lock_guard lock(mutex_);
  registration_ = registration;
}

void FakePowerHelperLink::setInstalled(bool installed) {
  std::lock_guard lock(mutex_);
  installed_ = installed;
}

void FakePowerHelperLink::setRegistrationResult(bool succeeds, Registration after) {
  std::lock_guard lock(mutex_);
  registrationSucceeds_ = succeeds;
  afterRegistering_ = after;
}

void FakePowerHelperLink::answerAtOnce(std::optional<std::optional<bool>> granted) {
  std::lock_guard lock(mutex_);
  atOnce_ = granted;
}

void FakePowerHelperLink::request(std::size_t connection, bool enabled,
                                  std::function<void(std::optional<bool>)> reply) {
  if (!reply) reply = [](std::optional<bool>) {};
  std::optional<std::optional<bool>> now;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({connection, enabled});
    if (connections_[connection].invalidated) {
      now = std::optional<bool>();
    } else if (atOnce_) {
      now = *atOnce_;
    } else {
      waiting_.push_back({connection, std::move(reply)});
      return;
    }
  }
  reply(*now);
}

bool FakePowerHelperLink::answer(std::optional<bool> granted) {
  std::function<void(std::optional<bool>)> reply;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    reply = std::move(waiting_.front().reply);
    waiting_.erase(waiting_.begin());
  }
  reply(granted);
  return true;
}

bool FakePowerHelperLink::invalidate(std::size_t index) {
  std::function<void()> notify;
  std::vector<std::function<void(std::optional<bool>)>> failed;
  {
    std::lock_guard lock(mutex_);
    if (index >= connections_.size()) return false;
    ConnectionState& state = connections_[index];
    if (!state.open || state.invalidated) return false;
    state.invalidated = true;
    notify = std::move(state.onInvalidated);
    for (auto& waiting : waiting_) {
      if (waiting.connection == index) failed.push_back(std::move(waiting.reply));
    }
    std::erase_if(waiting_, [index](const Waiting& waiting) { return waiting.connection == index; });
  }
  for (auto& reply : failed) reply(std::nullopt);
  if (notify) notify();
  return true;
}

void FakePowerHelperLink::closed(std::size_t connection) {
  std::lock_guard lock(mutex_);
  connections_[connection].open = false;
  connections_[connection].onInvalidated = nullptr;
  // A closed connection's requests are never answered.
  std::erase_if(waiting_, [connection](const Waiting& waiting) { return waiting.connection == connection; });
}

std::vector<FakePowerHelperLink::Request> FakePowerHelperLink::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakePowerHelperLink::waitingCount() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t FakePowerHelperLink::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

std::size_t FakePowerHelperLink::openConnectionCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(connections_, [](const ConnectionState& state) { return state.open; }));
}

int FakePowerHelperLink::registerCount() const {
  std::lock_guard lock(mutex_);
  return registers_;
}

int FakePowerHelperLink::approvalSettingsCount() const {
  std::lock_guard lock(mutex_);
  return approvals_;
}

}  // namespace quandrel::platform
