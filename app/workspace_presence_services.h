#pragma once

// What the presence engines of the workspace model need from the desktop:
// keep-awake power assertions, the power helper's link, the screen
// environment's reading and event watch, and the Bluetooth radio. The model
// gets them through `WorkspaceEnvironment::presenceServices` (tests hand it
// fakes) or, without one, from `makeWorkspacePresenceServices`.

#include <functional>
#include <memory>

#include "engine/presence/closed_lid_keep_awake.h"
#include "engine/presence/keep_awake_coordinator.h"
#include "engine/presence/screen_environment_monitor.h"
#include "engine/wire/records/screen_environment.h"
#include "platform/bluetooth_radio.h"
#include "platform/platform.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"

namespace quandrel {

struct WorkspacePresenceServices {
  // Assertions against idle sleep and the declared user activity; called on
  // the main queue.
  KeepAwakeCoordinator::Power power;
  // The power helper; its replies and invalidations arrive on the main queue.
  ClosedLidKeepAwake::Link closedLid;
  // Reads lid, displays and power (blocking; runs on the monitor's read
  // queue, never on the main queue).
  std::function<ScreenEnvironment()> readScreenEnvironment;
  // Installs the lid, display and power event sources; null when none.
  std::function<std::unique_ptr<ScreenEnvironmentMonitor::Watch>(std::function<void()> event)>
      watchScreenEnvironment;
  // The radio proximity uses; made for the main queue.
  std::shared_ptr<platform::BluetoothRadio> radio;
};

// Makes the services of this desktop. A service the platform does not
// provide is unavailable, and the feature then behaves as without the
// capability: no assertion is held (keep-awake never becomes active), the
// closed-lid client reports unsupported, the screen environment reads as
// unknown without events, and the radio reports no Bluetooth.
WorkspacePresenceServices makeWorkspacePresenceServices(platform::Platform& platform, MainQueue& main,
                                                        const Logger& logger);

// Timers that fire on the main queue: the presence engines need their timers
// where they live. `clock` and `main` outlive the scheduler and its timers.
class MainQueueScheduler final : public Scheduler {
public:
  MainQueueScheduler(Scheduler& clock, MainQueue& main) : clock_(clock), main_(main) {}

  double now() const override { return clock_.now(); }
  // `fn` runs on the main queue unless the item was cancelled before then.
  std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) override;

private:
  Scheduler& clock_;
  MainQueue& main_;
};

}  // namespace quandrel
