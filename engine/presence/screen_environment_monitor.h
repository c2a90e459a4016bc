#pragma once

// Reads this machine's lid, displays, power source and sleep settings into
// a screen environment report, keeps the last one published, and publishes
// a new one whenever a fresh reading differs from it. Every system event
// reads at once and, for the first event of a burst, once more 100 ms
// later.
//
// Threads: the owner calls everything on the main queue, where `changed`
// and every completion run too. Readings run on the read queue (serial, so
// they publish in the order asked). The event watch may report on any
// thread. A reading that completes after `stop` is dropped, completion and
// all.

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/wire/records/screen_environment.h"
#include "runtime/executor.h"
#include "runtime/scheduler.h"

namespace quandrel {

class ScreenEnvironmentMonitor : public std::enable_shared_from_this<ScreenEnvironmentMonitor> {
public:
  static constexpr double kTrailingRead = 0.1;

  // Ends the event sources when destroyed.
  class Watch {
  public:
    virtual ~Watch() = default;
  };

  struct Services {
    // The owner's queue and its timers; both outlive the monitor.
    Executor& main;
    Scheduler& mainScheduler;
    // Serial; outlives the monitor.
    Executor& readQueue;
    // Blocks while it queries the system; never fails as a whole (each
    // failing query leaves its own fields absent or the lid unknown).
    std::function<ScreenEnvironment()> read;
    // Installs the lid, wake, display sleep, display and power event
    // sources, each calling `event`; null when none could be installed.
    std::function<std::unique_ptr<Watch>(std::function<void()> event)> watch;
  };

  static std::shared_ptr<ScreenEnvironmentMonitor> make(Services services);
  ~ScreenEnvironmentMonitor();
  ScreenEnvironmentMonitor(const ScreenEnvironmentMonitor&) = delete;
  ScreenEnvironmentMonitor& operator=(const ScreenEnvironmentMonitor&) = delete;

  // Each newly published report. Set by the owner.
  std::function<void(const ScreenEnvironment&)> changed;
  // The last published report: version 1, lid unknown at first.
  const ScreenEnvironment& current() const { return current_; }

  // Installs the event sources (a retry when an earlier start installed
  // none) and refreshes.
  void start();
  // Removes them and drops readings in flight; `current` is kept.
  void stop();
  // Reads in the background; publishes a differing reading, then gives the
  // reading to `completion` (also when unchanged).
  void refresh(std::function<void(const ScreenEnvironment&)> completion = nullptr);

private:
  explicit ScreenEnvironmentMonitor(Services services) : services_(std::move(services)) {}
  void scheduleRefresh();
  void publish(const ScreenEnvironment& reading, std::uint64_t generation,
               const std::function<void(const ScreenEnvironment&)>& completion);

  Services services_;
  ScreenEnvironment current_;
  std::unique_ptr<Watch> watch_;
  std::shared_ptr<WorkItem> pending_;
  // Renewed by every stop; readings of an older run are dropped.
  std::uint64_t generation_ = 0;
};

}  // namespace quandrel
