#include "platform/fake/fake_display_services.h"

#include <algorithm>
#include <utility>

namespace quandrel::platform {

class FakeDisplayServices::FakeWatch final : public DisplayServices::Watch {
public:
  FakeWatch(std::weak_ptr<FakeDisplayServices*> owner, std::size_t index) : owner_(std::move(owner)), index_(index) {}
  ~FakeWatch() override {
    if (auto owner = owner_.lock()) (*owner)->endWatch(index_);
  }

private:
  std::weak_ptr<FakeDisplayServices*> owner_;
  std::size_t index_;
};

std::optional<DisplayConfiguration> FakeDisplayServices::configuration() {
  std::lock_guard lock(mutex_);
  if (failQueries_) return std::nullopt;
  return configuration_;
}

Created<DisplayServices::Watch> FakeDisplayServices::watchChanges(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  if (watchFailure_) return std::unexpected(*watchFailure_);
  watches_.push_back({std::move(changed), true});
  return std::make_unique<FakeWatch>(anchor_, watches_.size() - 1);
}

void FakeDisplayServices::setConfiguration(DisplayConfiguration configuration) {
  {
    std::lock_guard lock(mutex_);
    if (configuration_ == configuration) return;
    configuration_ = std::move(configuration);
  }
  notify();
}

void FakeDisplayServices::failQueries(bool failing) {
  std::lock_guard lock(mutex_);
  failQueries_ = failing;
}

void FakeDisplayServices::failWatches(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  watchFailure_ = std::move(error);
}

int FakeDisplayServices::runningWatchCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(watches_.begin(), watches_.end(), [](const auto& w) { return w.running; }));
}

void FakeDisplayServices::notify() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& watch : watches_)
      if (watch.running && watch.callback) callbacks.push_back(watch.callback);
  }
  for (const auto& callback : callbacks) callback();
}

void FakeDisplayServices::endWatch(std::size_t index) {
  std::lock_guard lock(mutex_);
  watches_.at(index).running = false;
}

}  // namespace quandrel::platform
