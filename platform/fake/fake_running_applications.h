#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/running_applications.h"

namespace quandrel::platform {

// RunningApplications over applications a test sets; `notify` tells every
// running watch. Used bare, watch callbacks run on the calling thread;
// through FakePlatform they are posted to the service's executor. Starts
// with no application.
class FakeRunningApplications final : public RunningApplications {
public:
  std::vector<RunningApplication> applications() override;
  std::optional<Bytes> iconPng(std::string_view identifier, std::size_t maximumBytes) override;
  Created<Watch> watch(std::function<void(Notice)> notice) override;

  // Knobs.
  void setApplications(std::vector<RunningApplication> applications);
  void setIcon(const std::string& identifier, Bytes png);
  void failWatches(std::optional<PlatformError> error);
  // Tells every running watch.
  void notify(Notice notice);

  int runningWatchCount() const;
  int listingCount() const;

private:
  class FakeWatch;
  struct WatchRecord {
    std::function<void(Notice)> callback;
    bool running = true;
  };
  void endWatch(std::size_t index);

  mutable std::mutex mutex_;
  std::vector<RunningApplication> applications_;
  std::map<std::string, Bytes, std::less<>> icons_;
  std::optional<PlatformError> watchFailure_;
  std::vector<WatchRecord> watches_;
  int listings_ = 0;
  // Watches may outlive this object; they hold it weakly through this anchor.
  std::shared_ptr<FakeRunningApplications*> anchor_ = std::make_shared<FakeRunningApplications*>(this);
};

}  // namespace quandrel::platform
