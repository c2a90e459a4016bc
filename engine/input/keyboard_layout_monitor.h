#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/hot_key_preferences.h"
#include "platform/input_sources.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/work_item.h"

namespace quandrel {

// The controlling machine's observer of its own keyboard layout: reports
// every newly observed valid identifier through `onChange`, hears the
// system's change notifications, and polls every 0.05 s while this machine
// controls a peer (so a switch reaches the peer before the next key). It
// also keeps the process-wide list of input-source switching chords fresh
// (at start and every 5 s).
//
// Main queue only: made, called and destroyed there; `onChange` runs there.
// Timers and notifications hold the monitor weakly and do nothing once it
// is gone. The services outlive it.
class KeyboardLayoutMonitor : public std::enable_shared_from_this<KeyboardLayoutMonitor> {
public:
  static constexpr double kReconciliationInterval = 0.05;
  static constexpr double kShortcutRefreshInterval = 5;

  struct Services {
    MainQueue& mainQueue;
    // Timers; their functions may run on any thread (they hop to mainQueue).
    Scheduler& scheduler;
    // The current identifier (KeyboardLayouts::current).
    std::function<std::optional<std::string>()> readCurrent;
    // With both present the monitor observes the system; else it only
    // polls when asked.
    platform::InputSources* sources = nullptr;
    platform::HotKeyPreferences* hotKeys = nullptr;
  };

  static std::shared_ptr<KeyboardLayoutMonitor> make(Services services);
  ~KeyboardLayoutMonitor();

  // Reports the current identifier when it is new, or always when forced;
  // never an absent or invalid one.
  void refresh(bool force);
  // True: one forced report, then polling; false: polling stops.
  void setControlling(bool controlling);

  std::function<void(const std::string&)> onChange;

private:
  explicit KeyboardLayoutMonitor(Services services) : services_(std::move(services)) {}
  void observe();
  using Tick = void (KeyboardLayoutMonitor::*)();
  // Runs `tick` on the main queue every `interval` seconds until the
  // returned item is cancelled or the monitor is gone.
  std::shared_ptr<WorkItem> repeat(double interval, Tick tick);
  void schedule(std::shared_ptr<WorkItem> item, double interval, Tick tick);
  void refreshShortcuts();
  void poll() { refresh(false); }

  Services services_;
  std::unique_ptr<platform::InputSources::Watch> observer_;
  std::shared_ptr<WorkItem> shortcutRefresh_;
  std::shared_ptr<WorkItem> reconciliation_;
  std::optional<std::string> lastObserved_;
};

}  // namespace quandrel
