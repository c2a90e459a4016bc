#include "platform/fake/fake_network_path.h"

#include <utility>

namespace quandrel::platform {

class FakeNetworkPath::FakeWatch final : public NetworkPath::Watch {
public:
  FakeWatch(std::weak_ptr<FakeNetworkPath*> owner, std::size_t index) : owner_(std::move(owner)), index_(index) {}
  ~FakeWatch() override {
    if (auto owner = owner_.lock()) (*owner)->end(index_);
  }

private:
  std::weak_ptr<FakeNetworkPath*> owner_;
  std::size_t index_;
};

Created<NetworkPath::Watch> FakeNetworkPath::watch(Callback callback) {
  std::lock_guard lock(mutex_);
  ++requests_;
  if (failure_) return std::unexpected(*failure_);
  watches_.push_back({std::move(callback), true});
  return std::make_unique<FakeWatch>(anchor_, watches_.size() - 1);
}

void FakeNetworkPath::failWatches(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void FakeNetworkPath::push(const NetworkPathUpdate& update) {
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : watches_)
      if (entry.running && entry.callback) callbacks.push_back(entry.callback);
  }
  for (const auto& callback : callbacks) callback(update);
}

int FakeNetworkPath::runningCount() const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& entry : watches_) count += entry.running ? 1 : 0;
  return count;
}

int FakeNetworkPath::startCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(watches_.size());
}

int FakeNetworkPath::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeNetworkPath::end(std::size_t index) {
  std::lock_guard lock(mutex_);
  watches_.at(index).running = false;
}

}  // namespace quandrel::platform
