#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_error.h"

namespace quandrel::platform {

// One keyboard input source (keyboard layout) as the system lists it.
struct InputSource {
  // The system's identifier of the source; on X11 "xkb:" followed by the
  // XKB layout and, when it has one, the variant in parentheses, as in
  // "xkb:us" or "xkb:de(nodeadkeys)".
  std::string id;
  // The first entry of the source's language list (a language tag such as
  // "de" or "en-US"); absent when the system names none.
  std::optional<std::string> language;
  // The person enabled it (on X11: it is one of the configured XKB groups).
  bool enabled = false;
  // It can be made the current source now.
  bool selectable = false;

  friend bool operator==(const InputSource&, const InputSource&) = default;
};

// The keyboard input sources of this login session: which are enabled,
// which is current, selecting one, and hearing when the current one changes.
//
// Threads: `currentID`, `enabledKeyboardSources`, `installedSource` and
// `select` may be called from any thread and return at once with the
// system's state at that moment (the engines call them on the main queue).
// A watch's callback runs on the Executor the service was made for
// (Platform::createInputSources), never inline within `watchCurrent`.
//
// Lifetime: destroying a Watch ends it; destroyed on the callback executor,
// its callback does not run afterwards, not even one already posted. A watch
// may outlive the service.
//
// (Backends deliver on their own thread with the guarantee "not running once
// the watch is gone"; Platform wraps them in QueuedInputSources.)
class InputSources {
public:
  // One running watch.
  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~InputSources() = default;

  // The identifier of the current keyboard input source; absent when there
  // is none or it has no identifier. Not checked for validity.
  virtual std::optional<std::string> currentID() = 0;
  // The enabled keyboard input sources in the system's order, each with the
  // enabled and selectable properties as the system states them; absent
  // when the system gives no list.
  virtual std::optional<std::vector<InputSource>> enabledKeyboardSources() = 0;
  // The first of all installed keyboard input sources (enabled or not) with
  // this identifier; absent when there is none.
  virtual std::optional<InputSource> installedSource(std::string_view id) = 0;
  // Asks the system to make the enabled source `id` current. True when the
  // system accepted the request; the caller reads `currentID` to learn
  // whether it took effect.
  virtual bool select(std::string_view id) = 0;
  // Calls `changed` after every change of the current keyboard input
  // source, whoever made it; an error when the backend cannot watch.
  virtual Created<Watch> watchCurrent(std::function<void()> changed) = 0;
};

}  // namespace quandrel::platform
