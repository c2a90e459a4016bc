#pragma once

#include <string>

namespace quandrel::platform {

// Keeping this machine awake while nobody touches it: assertions against
// idle sleep, and declarations of user activity that restart the idle
// timers. Never an assertion against sleep the person asks for (a closed
// lid, a suspend chosen from a menu): only idle sleep is held off.
//
// The assertions come in pieces, any of which a machine may lack (no
// session manager, no display server); a piece that cannot be had leaves
// only itself out.
//
// Threads: one caller at a time (the keep-awake coordinator, on the main
// queue). A call may block for a round trip to the system (bounded: a
// service that does not answer counts as absent).
//
// Lifetime: destroying the object releases everything it holds.
class PowerAssertions {
public:
  // Which pieces are held.
  struct Held {
    // The system does not go to sleep because it is idle.
    bool systemIdle = false;
    // The display does not blank or power down because it is idle.
    bool displayIdle = false;

    bool any() const { return systemIdle || displayIdle; }
    friend bool operator==(const Held&, const Held&) = default;
  };

  virtual ~PowerAssertions() = default;

  // Takes every piece not yet held; `reason` is plain text the system may
  // show next to the assertion. What is held afterwards.
  virtual Held acquire(const std::string& reason) = 0;
  // Drops every piece held; nothing when none is.
  virtual void release() = 0;
  // Declares user activity now, so idle timers start again; false when it
  // could not be declared (or this machine has no way to).
  virtual bool pulse() = 0;
  virtual Held held() const = 0;
};

}  // namespace quandrel::platform
