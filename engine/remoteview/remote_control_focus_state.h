#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace quandrel {

// The rule of a control period's keyboard focus: take it at the start, and
// at the end give it back to whoever had it before, unless someone else
// took it meanwhile. Reaches the desktop only through its callbacks.
//
// Two states, idle and active; begin() moves idle -> active and end() moves
// active -> idle; a call in the wrong state does nothing. Not thread-safe:
// one caller (the main queue).
class RemoteControlFocusState {
public:
  using Owner = std::uint64_t;

  struct Callbacks {
    // The focus holder now; nothing when there is none.
    std::function<std::optional<Owner>()> current;
    // Whether a holder is this program's own anchor.
    std::function<bool(Owner)> isOwn;
    // Gives this program the focus through its anchor.
    std::function<void()> acquire;
    // Hides the anchor.
    std::function<void()> release;
    // Gives the focus back to a holder.
    std::function<void(Owner)> restore;
  };

  explicit RemoteControlFocusState(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

  // Start of a control period: remembers the holder now (unless none, or
  // the anchor itself) and acquires.
  void begin();
  // End of a control period: hides the anchor and, when the anchor still
  // held the focus, gives it back to the remembered holder.
  void end();

  bool active() const { return active_; }
  std::optional<Owner> previous() const { return previous_; }

private:
  Callbacks callbacks_;
  bool active_ = false;
  std::optional<Owner> previous_;
};

}  // namespace quandrel
