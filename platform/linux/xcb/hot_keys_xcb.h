#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hot_keys.h"
#include "platform/linux/xcb/xcb_connection.h"

namespace quandrel::platform {

// HotKeys on X11, on a display connection and pump thread of its own (its
// passive grabs and its per-client auto-repeat setting then touch no other
// service).
//
// - A chord is a passive key grab on the root window (XGrabKey) for the X
//   key code of the virtual key and the X modifiers of the flags (Ctrl for
//   command, Super for control, Alt for option, Shift), once for each
//   combination with Lock and NumLock, so that the chord works whatever
//   their state. BadAccess for any of them, another client holds the chord:
//   the grabs already made are undone and registration fails.
// - Detectable auto-repeat is asked for on the connection, so a held chord
//   gives presses without releases in between and one release at the end.
// - The X modifiers behind Alt, Super and NumLock are read from the server's
//   modifier mapping at each registration (Mod1, Mod4, Mod2 when absent).
// - When the display comes back after being lost, every chord is grabbed
//   again; one that another client took meanwhile stays silent.
//
// Threads: `registerHotKey` from any thread (round trips on the hot keys'
// connection). Handlers run on the pump thread.
// Lifetime: a Registration holds the connection and may outlive the
// service; destroying it waits for a handler running at that moment, runs
// none afterwards and undoes its grabs.
class HotKeysXcb final : public HotKeys {
public:
  // Connects to `display` (empty: $DISPLAY).
  static Created<HotKeysXcb> make(const std::string& display = {});
  ~HotKeysXcb() override;

  Created<Registration> registerHotKey(std::uint16_t key, std::uint64_t flags, Handler handler) override;

  class Dispatcher;

private:
  explicit HotKeysXcb(std::shared_ptr<Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

  std::shared_ptr<Dispatcher> dispatcher_;
};

}  // namespace quandrel::platform
