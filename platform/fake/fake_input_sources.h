#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_sources.h"

namespace quandrel::platform {

// InputSources over a list of installed sources that a test sets. Enabled
// sources are those marked enabled, in list order; `select` makes an enabled,
// selectable source current and tells every watch. Used bare, watch
// callbacks run on the calling thread; through FakePlatform they are posted
// to the service's executor.
class FakeInputSources final : public InputSources {
public:
  std::optional<std::string> currentID() override;
  std::optional<std::vector<InputSource>> enabledKeyboardSources() override;
  std::optional<InputSource> installedSource(std::string_view id) override;
  bool select(std::string_view id) override;
  Created<Watch> watchCurrent(std::function<void()> changed) override;

  // Knobs.
  void setSources(std::vector<InputSource> installed);
  // Makes `id` current as the person would (watches hear of it when it changed).
  void setCurrent(std::optional<std::string> id);
  // While true, the system gives no list of enabled sources.
  void failListing(bool failing);
  // While true, `select` answers false and changes nothing.
  void refuseSelection(bool refusing);
  // While true, `select` answers true but the current source stays.
  void ignoreSelection(bool ignoring);
  void failWatches(std::optional<PlatformError> error);

  // Every identifier `select` was called with, in order.
  std::vector<std::string> selections() const;
  int runningWatchCount() const;

private:
  class FakeWatch;
  struct WatchRecord {
    std::function<void()> callback;
    bool running = true;
  };

  // Tells every running watch, outside the lock.
  void notify();
  void endWatch(std::size_t index);

  mutable std::mutex mutex_;
  std::vector<InputSource> installed_;
  std::optional<std::string> current_;
  bool failListing_ = false;
  bool refusing_ = false;
  bool ignoring_ = false;
  std::optional<PlatformError> watchFailure_;
  std::vector<std::string> selections_;
  std::vector<WatchRecord> watches_;
  // Watches may outlive this object; they hold it weakly through this anchor.
  std::shared_ptr<FakeInputSources*> anchor_ = std::make_shared<FakeInputSources*>(this);
};

}  // namespace quandrel::platform
