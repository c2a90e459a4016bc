#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/screen_environment_source.h"

namespace quandrel::platform {

// A ScreenEnvironmentSource whose machine a test plays: `read` answers the
// reading the test set, and `event` runs the event of every live watch on
// the calling thread. Any thread.
class FakeScreenEnvironmentSource final : public ScreenEnvironmentSource {
public:
  ScreenEnvironmentReading read() override;
  Created<Watch> watch(std::function<void()> event) override;

  void setReading(ScreenEnvironmentReading reading);
  // While set, `watch` fails with this error.
  void failWatches(std::optional<PlatformError> error);
  // Something may have changed: how many live watches were told.
  int event();
  int readCount() const;
  int liveWatchCount() const;

private:
  class FakeWatch;

  mutable std::mutex mutex_;
  ScreenEnvironmentReading reading_;
  std::optional<PlatformError> failure_;
  int reads_ = 0;
  std::vector<std::shared_ptr<const std::function<void()>>> watches_;
  std::shared_ptr<FakeScreenEnvironmentSource*> anchor_ = std::make_shared<FakeScreenEnvironmentSource*>(this);
};

}  // namespace quandrel::platform
