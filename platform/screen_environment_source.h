#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_error.h"

namespace quandrel::platform {

// The facts a screen environment report is made of, as this machine's
// services tell them. Every field is absent when its service could not be
// asked (or did not say); a reading never fails as a whole.
struct ScreenEnvironmentReading {
  // One connected display.
  struct Display {
    // The machine's built-in panel.
    bool builtIn = false;
    // Driven: it has a mode and can be drawn to.
    bool active = false;
    // Pixels of its current mode (0 while not active).
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;

    friend bool operator==(const Display&, const Display&) = default;
  };

  // The power daemon's view.
  std::optional<bool> lidPresent;
  std::optional<bool> lidClosed;
  std::optional<bool> onBattery;

  // The session manager's view. `sleepBlocked`: something holds a blocking
  // inhibitor of sleep. `docked`: more than one display or a dock. The lid
  // switch actions are its texts ("suspend", "ignore", "lock", ...): on
  // battery, on external power (empty or absent: as on battery) and docked.
  std::optional<bool> sleepBlocked;
  std::optional<bool> docked;
  std::optional<std::string> lidSwitchAction;
  std::optional<std::string> lidSwitchActionExternalPower;
  std::optional<std::string> lidSwitchActionDocked;

  // The display server's view: every connected display, in the server's
  // order, and whether its power saving has put the displays to sleep.
  std::optional<std::vector<Display>> displays;
  std::optional<bool> displaysAsleep;

  friend bool operator==(const ScreenEnvironmentReading&, const ScreenEnvironmentReading&) = default;
};

// Copies into `into` every field that is absent there and present in `from`.
void fillAbsent(ScreenEnvironmentReading& into, const ScreenEnvironmentReading& from);

// Reading this machine's lid, power source, sleep settings and displays,
// and hearing when they may have changed.
//
// Threads: `read` blocks while it asks the system (each service bounded: one
// that does not answer leaves its fields absent) and may be called from any
// thread but the backends' own. `watch` from any thread; its event runs on a
// backend thread, must not block, and may come without any change (callers
// read again to see). Destroying a Watch ends it: once destroyed, its event
// does not run again (a destruction on another thread waits for one that is
// running). A source and its watches may outlive each other.
class ScreenEnvironmentSource {
public:
  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~ScreenEnvironmentSource() = default;

  virtual ScreenEnvironmentReading read() = 0;
  // Calls `event` when the lid, the power source, the displays or a sleep
  // setting may have changed, and when the machine woke; an error when no
  // event source could be installed.
  virtual Created<Watch> watch(std::function<void()> event) = 0;
};

}  // namespace quandrel::platform
