#pragma once

#include <mutex>

#include "platform/network_path.h"

namespace quandrel::platform {

// A NetworkPath whose reports a test pushes by hand. `push` runs the callback
// on the calling thread, which plays the backend's thread.
class FakeNetworkPath final : public NetworkPath {
public:
  // Knob: make `start` fail.
  explicit FakeNetworkPath(bool startSucceeds = true) : startSucceeds_(startSucceeds) {}

  bool start(Callback callback) override;
  void stop() override;

  // Reports `update` as the backend would while running; ignored when not running.
  void push(const NetworkPathUpdate& update);

  bool isRunning() const;
  int startCount() const;
  int stopCount() const;
  // The callback given to `start`, kept after `stop`, so a test can play a
  // report that a stopped backend still had in flight.
  Callback callback() const;

private:
  mutable std::mutex mutex_;
  const bool startSucceeds_;
  Callback callback_;
  bool running_ = false;
  int startCount_ = 0;
  int stopCount_ = 0;
};

}  // namespace quandrel::platform
