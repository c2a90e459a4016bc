#include "platform/fake/fake_running_applications.h"

#include <algorithm>
#include <utility>

namespace quandrel::platform {

class FakeRunningApplications::FakeWatch final : public RunningApplications::Watch {
public:
  FakeWatch(std::weak_ptr<FakeRunningApplications*> owner, std::size_t index)
      : owner_(std::move(owner)), index_(index) {}
  ~FakeWatch() override {
    if (auto owner = owner_.lock()) (*owner)->endWatch(index_);
  }

private:
  std::weak_ptr<FakeRunningApplications*> owner_;
  std::size_t index_;
};

std::vector<RunningApplication> FakeRunningApplications::applications() {
  std::lock_guard lock(mutex_);
  ++listings_;
  return applications_;
}

std::optional<Bytes> FakeRunningApplications::iconPng(std::string_view identifier, std::size_t maximumBytes) {
  std::lock_guard lock(mutex_);
  const auto icon = icons_.find(identifier);
  if (icon == icons_.end() || icon->second.size() > maximumBytes) return std::nullopt;
  return icon->second;
}

Created<RunningApplications::Watch> FakeRunningApplications::watch(std::function<void(Notice)> notice) {
  std::lock_guard lock(mutex_);
  if (watchFailure_) return std::unexpected(*watchFailure_);
  watches_.push_back({std::move(notice), true});
  return std::make_unique<FakeWatch>(anchor_, watches_.size() - 1);
}

void FakeRunningApplications::setApplications(std::vector<RunningApplication> applications) {
  std::lock_guard lock(mutex_);
  applications_ = std::move(applications);
}

void FakeRunningApplications::setIcon(const std::string& identifier, Bytes png) {
  std::lock_guard lock(mutex_);
  icons_[identifier] = std::move(png);
}

void FakeRunningApplications::failWatches(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  watchFailure_ = std::move(error);
}

void FakeRunningApplications::notify(Notice notice) {
  std::vector<std::function<void(Notice)>> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& watch : watches_) {
      if (watch.running && watch.callback) callbacks.push_back(watch.callback);
    }
  }
  for (const auto& callback : callbacks) callback(notice);
}

int FakeRunningApplications::runningWatchCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(watches_.begin(), watches_.end(), [](const auto& w) { return w.running; }));
}

int FakeRunningApplications::listingCount() const {
  std::lock_guard lock(mutex_);
  return listings_;
}

void FakeRunningApplications::endWatch(std::size_t index) {
  std::lock_guard lock(mutex_);
  watches_.at(index).running = false;
}

}  // namespace quandrel::platform
