#include "platform/fake/fake_screen_environment_source.h"

#include <algorithm>

namespace quandrel::platform {

class FakeScreenEnvironmentSource::FakeWatch final : public Watch {
public:
  FakeWatch(std::weak_ptr<FakeScreenEnvironmentSource*> owner, std::size_t index)
      : owner_(std::move(owner)), index_(index) {}
  ~FakeWatch() override {
    if (auto owner = owner_.lock()) {
      std::lock_guard lock((*owner)->mutex_);
      (*owner)->watches_[index_] = nullptr;
    }
  }

private:
  std::weak_ptr<FakeScreenEnvironmentSource*> owner_;
  std::size_t index_;
};

ScreenEnvironmentReading FakeScreenEnvironmentSource::read() {
  std::lock_guard lock(mutex_);
  ++reads_;
  return reading_;
}

Created<ScreenEnvironmentSource::Watch> FakeScreenEnvironmentSource::watch(std::function<void()> event) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  watches_.push_back(std::make_shared<const std::function<void()>>(std::move(event)));
  return std::make_unique<FakeWatch>(anchor_, watches_.size() - 1);
}

void FakeScreenEnvironmentSource::setReading(ScreenEnvironmentReading reading) {
  std::lock_guard lock(mutex_);
  reading_ = std::move(reading);
}

void FakeScreenEnvironmentSource::failWatches(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

int FakeScreenEnvironmentSource::event() {
  std::vector<std::shared_ptr<const std::function<void()>>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& watch : watches_)
      if (watch) live.push_back(watch);
  }
  for (const auto& event : live)
    if (*event) (*event)();
  return static_cast<int>(live.size());
}

int FakeScreenEnvironmentSource::readCount() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

int FakeScreenEnvironmentSource::liveWatchCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(watches_.begin(), watches_.end(), [](const auto& w) { return w != nullptr; }));
}

}  // namespace quandrel::platform
