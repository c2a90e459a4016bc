#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/keyboard_focus.h"
#include "platform/local_activity.h"
#include "platform/session_events.h"

namespace quandrel::platform {

// LocalActivity whose person a test plays. Used bare, the handler runs on
// the calling thread; through FakePlatform it is posted to the executor.
class FakeLocalActivity final : public LocalActivity {
public:
  Created<Watch> watch(std::function<void()> activity) override;

  // While set, `watch` fails with this error.
  void failWatches(std::optional<PlatformError> error);
  // Local input reaches every live watch; how many saw it.
  int act();
  int liveWatchCount() const;

private:
  class FakeWatch;
  mutable std::mutex mutex_;
  std::optional<PlatformError> failure_;
  std::vector<std::shared_ptr<const std::function<void()>>> watches_;
  std::shared_ptr<FakeLocalActivity*> anchor_ = std::make_shared<FakeLocalActivity*>(this);
};

// SessionEvents whose session manager a test plays, delivering like
// FakeLocalActivity.
class FakeSessionEvents final : public SessionEvents {
public:
  Created<Watch> watch(Handlers handlers) override;

  void failWatches(std::optional<PlatformError> error);
  // The machine is about to sleep / the session is switched away; how many
  // live watches saw it.
  int sleep();
  int resignActive();
  int liveWatchCount() const;

private:
  class FakeWatch;
  std::vector<std::shared_ptr<const Handlers>> live() const;

  mutable std::mutex mutex_;
  std::optional<PlatformError> failure_;
  std::vector<std::shared_ptr<const Handlers>> watches_;
  std::shared_ptr<FakeSessionEvents*> anchor_ = std::make_shared<FakeSessionEvents*>(this);
};

// KeyboardFocus that counts its clears and answers as told.
class FakeKeyboardFocus final : public KeyboardFocus {
public:
  bool clear() override {
    std::lock_guard lock(mutex_);
    ++clears_;
    return succeeds_;
  }
  void setSucceeds(bool succeeds) {
    std::lock_guard lock(mutex_);
    succeeds_ = succeeds;
  }
  int clearCount() const {
    std::lock_guard lock(mutex_);
    return clears_;
  }

private:
  mutable std::mutex mutex_;
  bool succeeds_ = true;
  int clears_ = 0;
};

}  // namespace quandrel::platform
