#pragma once

#include <memory>
#include <string>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/local_activity.h"

namespace quandrel::platform {

// LocalActivity on X11, on a display connection and pump thread of its own:
// while any watch exists it selects XInput 2 raw events on the root window
// (raw motion, button presses and releases, which include the scroll wheel,
// and key presses of every master device), which reach it whichever client
// has the focus or a grab, and takes nothing from anyone. Events whose
// source is the XTEST keyboard or pointer (this program's injector) are not
// local activity; warps make no raw event. Losing the display counts as
// activity once for every watch; the events are selected again when it
// comes back.
//
// Threads: `watch` from any thread. Handlers run on the pump thread.
// Lifetime: a Watch holds the connection and may outlive the service;
// destroying it waits for a handler running at that moment and runs none
// afterwards.
class LocalActivityXcb final : public LocalActivity {
public:
  // Connects to `display` (empty: $DISPLAY); unavailable without XInput 2.2.
  static Created<LocalActivityXcb> make(const std::string& display = {});
  ~LocalActivityXcb() override;

  Created<Watch> watch(std::function<void()> activity) override;

  class Listener;

private:
  explicit LocalActivityXcb(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}

  std::shared_ptr<Listener> listener_;
};

}  // namespace quandrel::platform
