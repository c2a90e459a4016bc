#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_error.h"

namespace quandrel::platform {

// A rectangle in points (pixels on X11): origin at the top-left corner of
// the main display, y growing downward.
struct DisplayBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const DisplayBounds&, const DisplayBounds&) = default;
};

// One display (on X11: one RandR output) as the system reports it.
struct Display {
  // Stable for the output across reconnects of the display server and
  // changes of its mode or position (on X11: derived from the output name).
  std::uint32_t id = 0;
  // The monitor's own name where it reports one, else the output's name.
  // Plain text from the hardware: shown, never interpreted.
  std::string name;
  DisplayBounds bounds;
  // The machine's built-in panel (on X11: an eDP, LVDS or DSI output).
  bool builtIn = false;
  // Connected and driven (it has a mode and can be drawn to).
  bool active = false;
  // Shows the same picture as an earlier display in the list (on X11: it
  // shares that display's CRTC).
  bool mirrored = false;

  friend bool operator==(const Display&, const Display&) = default;
};

// The displays at one moment and which of them is the main one.
struct DisplayConfiguration {
  // The id of the main display (on X11: the primary output, else the first
  // active unmirrored output); bounds are relative to its origin.
  std::uint32_t mainDisplay = 0;
  // Every connected output, active or not, in the system's order.
  std::vector<Display> displays;

  friend bool operator==(const DisplayConfiguration&, const DisplayConfiguration&) = default;
};

// This machine's displays and hearing when they change.
//
// Threads: `configuration` may be called from any thread and returns the
// state at that moment (a few round trips to the display server). A watch's
// callback runs on the Executor the service was made for
// (Platform::createDisplayServices), never inline within `watchChanges`.
//
// Lifetime: destroying a Watch ends it; destroyed on the callback executor,
// its callback does not run afterwards, not even one already posted. A watch
// may outlive the service. While the display server is gone `configuration`
// answers absent and a watch waits for it to come back (and reports then).
class DisplayServices {
public:
  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~DisplayServices() = default;

  // The current displays; absent when the system cannot be asked.
  virtual std::optional<DisplayConfiguration> configuration() = 0;
  // Calls `changed` after the configuration has changed (outputs plugged or
  // unplugged, modes, positions, the main display); an error when the
  // backend cannot watch. A report may come without a visible difference.
  virtual Created<Watch> watchChanges(std::function<void()> changed) = 0;
};

}  // namespace quandrel::platform
