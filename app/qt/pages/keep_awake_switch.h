#pragma once

namespace quandrel {

// A paired computer's "Keep Awake" switch: whether it is kept awake for
// this one, whether the switch can be used (connected, no change waiting
// for its answer, not held by a closed-lid claim or the screen hand-off),
// and whether a change waits for the computer's answer.
struct KeepAwakeSwitch {
  bool on = false;
  bool enabled = true;
  bool pending = false;
  friend bool operator==(const KeepAwakeSwitch&, const KeepAwakeSwitch&) = default;
};

}  // namespace quandrel
