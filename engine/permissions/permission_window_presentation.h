#pragma once

#include <functional>

namespace quandrel {

// Whether the separate permission window is wanted on screen, and whether it
// has stepped aside so that a system prompt can be seen. One instance, owned
// by the workspace model and shared with the program's window code, which
// installs `setSetupVisible`. Main queue only.
class PermissionWindowPresentation {
public:
  // Shows (true) or hides (false) the permission window; does nothing until
  // installed.
  std::function<void(bool)> setSetupVisible = [](bool) {};

  bool isYielded() const { return yielded_; }
  bool isRequested() const { return requested_; }

  // Asks for the window to be shown or hidden. No change: nothing happens. A
  // request to show while yielded is dropped (the window stays hidden and
  // unrequested); every other change is stored and passed to
  // `setSetupVisible`.
  void setRequested(bool value);
  // The window steps aside for a system prompt; it is not hidden by this.
  void yieldToSystem() { yielded_ = true; }
  // The user came back; the window is not shown by this.
  void resumeByUser() { yielded_ = false; }

private:
  bool yielded_ = false;
  bool requested_ = false;
};

}  // namespace quandrel
