#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform_error.h"

namespace quandrel::platform {

// The paste chord (Command-V in the system's terms: Ctrl+V on the desktop)
// taken away from the focused window while a peer's files are pasteable
// here, so that a paste into the desktop's file manager pulls those files.
//
// While an Arming lives, every press of the chord (with exactly that
// modifier; Caps Lock and Num Lock do not matter) is first shown to `take`,
// together with the focused top-level window:
// - `take` answers true: the press, its automatic repeats and its release
//   reach no program, and `taken` follows on the executor;
// - `take` answers false: the press goes on to the focused window as if
//   nothing had looked at it.
// The keyboard waits for `take`'s answer, so it must answer at once: no
// waiting for a lock, a queue or another program. While no Arming lives
// the chord is not looked at at all.
//
// The window's class names which program it is; it is only ever used to
// decide whether a press is meant for a file manager, never to tell which
// folder the window shows.
//
// Threads: `arm` and `focusedWindow` from any thread (they wait for the
// display server); `take` runs on the service's own thread; `taken` on the
// executor the service was made for. Destroying an Arming waits for a
// `take` running at that moment and none runs afterwards; destroyed on the
// executor it also guarantees that no `taken` of it runs afterwards, not
// even one already posted (elsewhere, a `taken` running then finishes).
class PasteShortcut {
public:
  // The focused top-level window.
  struct Target {
    std::uint32_t window = 0;  // the display's identifier of the window; 0: none
    std::int32_t pid = 0;      // the process showing it as the window declares it; 0: unknown
    std::string windowClass;   // its class (the program's name for itself), empty when unknown
    bool fileManager = false;  // the class is one of a known desktop file manager
    // What the window says of itself where its toolkit publishes it (GTK's
    // _GTK_WINDOW_OBJECT_PATH and _GTK_UNIQUE_BUS_NAME): the window's object
    // path and the bus connection of its program; empty when it does not.
    std::string objectPath;
    std::string busName;

    friend bool operator==(const Target&, const Target&) = default;
  };

  using Take = std::function<bool(const Target& target)>;
  using Taken = std::function<void(const Target& target)>;

  class Arming {
  public:
    virtual ~Arming() = default;
  };

  virtual ~PasteShortcut() = default;

  // Starts looking at the chord. Errors: `failed` when another program
  // holds the chord, `unavailable` without a display. At most one Arming
  // lives at a time; arming again while one lives fails.
  virtual Created<Arming> arm(Take take, Taken taken) = 0;

  // The focused top-level window now; nothing without a display or focus.
  virtual std::optional<Target> focusedWindow() = 0;
};

}  // namespace quandrel::platform
