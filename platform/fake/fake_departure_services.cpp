#include "platform/fake/fake_departure_services.h"

#include <algorithm>

namespace quandrel::platform {

namespace {

template <typename T>
int countLive(const std::vector<std::shared_ptr<T>>& slots) {
  return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const auto& slot) { return slot != nullptr; }));
}

template <typename T>
std::vector<std::shared_ptr<T>> liveOf(const std::vector<std::shared_ptr<T>>& slots) {
  std::vector<std::shared_ptr<T>> live;
  for (const auto& slot : slots)
    if (slot) live.push_back(slot);
  return live;
}

}  // namespace

class FakeLocalActivity::FakeWatch final : public Watch {
public:
  FakeWatch(std::weak_ptr<FakeLocalActivity*> owner, std::size_t index) : owner_(std::move(owner)), index_(index) {}
  ~FakeWatch() override {
    if (auto owner = owner_.lock()) {
      std::lock_guard lock((*owner)->mutex_);
      (*owner)->watches_[index_] = nullptr;
    }
  }

private:
  std::weak_ptr<FakeLocalActivity*> owner_;
  std::size_t index_;
};

Created<LocalActivity::Watch> FakeLocalActivity::watch(std::function<void()> activity) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  watches_.push_back(std::make_shared<const std::function<void()>>(std::move(activity)));
  return std::make_unique<FakeWatch>(anchor_, watches_.size() - 1);
}

void FakeLocalActivity::failWatches(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

int FakeLocalActivity::act() {
  std::vector<std::shared_ptr<const std::function<void()>>> live;
  {
    std::lock_guard lock(mutex_);
    live = liveOf(watches_);
  }
  for (const auto& handler : live)
    if (*handler) (*handler)();
  return static_cast<int>(live.size());
}

int FakeLocalActivity::liveWatchCount() const {
  std::lock_guard lock(mutex_);
  return countLive(watches_);
}

class FakeSessionEvents::FakeWatch final : public Watch {
public:
  FakeWatch(std::weak_ptr<FakeSessionEvents*> owner, std::size_t index) : owner_(std::move(owner)), index_(index) {}
  ~FakeWatch() override {
    if (auto owner = owner_.lock()) {
      std::lock_guard lock((*owner)->mutex_);
      (*owner)->watches_[index_] = nullptr;
    }
  }

private:
  std::weak_ptr<FakeSessionEvents*> owner_;
  std::size_t index_;
};

Created<SessionEvents::Watch> FakeSessionEvents::watch(Handlers handlers) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  watches_.push_back(std::make_shared<const Handlers>(std::move(handlers)));
  return std::make_unique<FakeWatch>(anchor_, watches_.size() - 1);
}

void FakeSessionEvents::failWatches(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::vector<std::shared_ptr<const SessionEvents::Handlers>> FakeSessionEvents::live() const {
  std::lock_guard lock(mutex_);
  return liveOf(watches_);
}

int FakeSessionEvents::sleep() {
  const auto watches = live();
  for (const auto& handlers : watches)
    if (handlers->willSleep) handlers->willSleep();
  return static_cast<int>(watches.size());
}

int FakeSessionEvents::resignActive() {
  const auto watches = live();
  for (const auto& handlers : watches)
    if (handlers->resignedActive) handlers->resignedActive();
  return static_cast<int>(watches.size());
}

int FakeSessionEvents::liveWatchCount() const {
  std::lock_guard lock(mutex_);
  return countLive(watches_);
}

}  // namespace quandrel::platform
