#include "platform/fake/fake_network_path.h"

#include <utility>

namespace quandrel::platform {

bool FakeNetworkPath::start(Callback callback) {
  std::lock_guard lock(mutex_);
  ++startCount_;
  if (!startSucceeds_) return false;
  callback_ = std::move(callback);
  running_ = true;
  return true;
}

void FakeNetworkPath::stop() {
  std::lock_guard lock(mutex_);
  ++stopCount_;
  running_ = false;
}

void FakeNetworkPath::push(const NetworkPathUpdate& update) {
  Callback callback;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    callback = callback_;
  }
  callback(update);
}

bool FakeNetworkPath::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int FakeNetworkPath::startCount() const {
  std::lock_guard lock(mutex_);
  return startCount_;
}

int FakeNetworkPath::stopCount() const {
  std::lock_guard lock(mutex_);
  return stopCount_;
}

NetworkPath::Callback FakeNetworkPath::callback() const {
  std::lock_guard lock(mutex_);
  return callback_;
}

}  // namespace quandrel::platform
