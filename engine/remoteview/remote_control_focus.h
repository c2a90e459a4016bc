#pragma once

#include <memory>

#include "engine/remoteview/remote_control_focus_state.h"
#include "platform/focus_anchor.h"

namespace quandrel {

// Keeps keystrokes from reaching a local application while this machine's
// keyboard and pointer control a peer: begin() gives the keyboard focus to
// this program's invisible anchor, end() hides it and gives the focus back
// to the window that had it before, unless someone else took it meanwhile.
// The caller decides when a control period starts and ends.
//
// Threads: one caller (the main queue). Destruction ends a running period.
class RemoteControlFocus {
public:
  // A null `anchor` (the desktop offers none) leaves the focus alone: the
  // periods are kept, nothing is taken or given back.
  explicit RemoteControlFocus(std::unique_ptr<platform::FocusAnchor> anchor);
  ~RemoteControlFocus();
  RemoteControlFocus(const RemoteControlFocus&) = delete;
  RemoteControlFocus& operator=(const RemoteControlFocus&) = delete;

  void begin() { state_.begin(); }
  void end() { state_.end(); }
  bool active() const { return state_.active(); }

private:
  std::unique_ptr<platform::FocusAnchor> anchor_;
  RemoteControlFocusState state_;
};

}  // namespace quandrel
