#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/paste_shortcut.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// PasteShortcut on X11, on a display connection and pump thread of its own
// (the keyboard waits on this pump while a press is decided, so it must
// never wait behind another service's work).
//
// - While armed, Ctrl+V is a passive key grab on the root window in
//   synchronous keyboard mode, once for each combination with Caps Lock and
//   NumLock. A grabbed press freezes the keyboard until this pump answers:
//   `take` true lets the keyboard go on without the press (its repeats and
//   release come to this grab and are dropped); false replays it, and the
//   server delivers it to the focused window as if no grab existed. Every
//   grabbed press is answered, so the keyboard is never left frozen.
// - The target is the focused window (or, without one, the desktop's active
//   window) and its ancestors up to the first that carries WM_CLASS: the
//   top-level window of its program. Its process is its _NET_WM_PID.
// - When the display comes back after being lost, the grab is made again.
//
// Threads: `arm` and `focusedWindow` from any thread but the pump (round
// trips on this connection); `take` on the pump; `taken` on the executor.
class PasteShortcutXcb final : public PasteShortcut {
public:
  // Connects to `display` (empty: $DISPLAY); `queue` must outlive the
  // service and its Armings.
  static Created<PasteShortcutXcb> make(const std::string& display, Executor& queue);
  ~PasteShortcutXcb() override;

  Created<Arming> arm(Take take, Taken taken) override;
  std::optional<Target> focusedWindow() override;

  class Dispatcher;

private:
  explicit PasteShortcutXcb(std::shared_ptr<Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

  std::shared_ptr<Dispatcher> dispatcher_;
};

}  // namespace quandrel::platform
