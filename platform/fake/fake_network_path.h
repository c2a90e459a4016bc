#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/network_path.h"

namespace quandrel::platform {

// A NetworkPath whose reports a test pushes by hand. Used bare, `push` runs
// the callbacks on the calling thread, which plays the backend's thread;
// through FakePlatform they are posted to the service's executor.
class FakeNetworkPath final : public NetworkPath {
public:
  Created<Watch> watch(Callback callback) override;

  // Knob: while set, `watch` fails with this error.
  void failWatches(std::optional<PlatformError> error);
  // Reports `update` to every running watch.
  void push(const NetworkPathUpdate& update);

  // Watches running now, and ever started (failed ones not counted).
  int runningCount() const;
  int startCount() const;
  // Watches asked for, failed ones included.
  int requestCount() const;

private:
  class FakeWatch;
  struct Entry {
    Callback callback;
    bool running = true;
  };

  void end(std::size_t index);

  mutable std::mutex mutex_;
  std::optional<PlatformError> failure_;
  std::vector<Entry> watches_;
  int requests_ = 0;
  // Watches may outlive this object; they hold it weakly through this anchor.
  std::shared_ptr<FakeNetworkPath*> anchor_ = std::make_shared<FakeNetworkPath*>(this);
};

}  // namespace quandrel::platform
