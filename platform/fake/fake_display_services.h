#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/display_services.h"

namespace quandrel::platform {

// DisplayServices over a configuration a test sets. Setting a different
// configuration tells every running watch. Used bare, watch callbacks run on
// the calling thread; through FakePlatform they are posted to the service's
// executor. Starts with one active 1440 x 900 display, id 1, the main one.
class FakeDisplayServices final : public DisplayServices {
public:
  std::optional<DisplayConfiguration> configuration() override;
  Created<Watch> watchChanges(std::function<void()> changed) override;

  // Knobs.
  void setConfiguration(DisplayConfiguration configuration);
  // While true, `configuration` answers absent.
  void failQueries(bool failing);
  void failWatches(std::optional<PlatformError> error);

  int runningWatchCount() const;

private:
  class FakeWatch;
  struct WatchRecord {
    std::function<void()> callback;
    bool running = true;
  };

  void notify();
  void endWatch(std::size_t index);

  mutable std::mutex mutex_;
  DisplayConfiguration configuration_{
      .mainDisplay = 1,
      .displays = {Display{.id = 1, .name = "Built-in", .bounds = {0, 0, 1440, 900}, .active = true}}};
  bool failQueries_ = false;
  std::optional<PlatformError> watchFailure_;
  std::vector<WatchRecord> watches_;
  // Watches may outlive this object; they hold it weakly through this anchor.
  std::shared_ptr<FakeDisplayServices*> anchor_ = std::make_shared<FakeDisplayServices*>(this);
};

}  // namespace quandrel::platform
