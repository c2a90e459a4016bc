#pragma once

#include <functional>
#include <string>

namespace quandrel::platform {

// The grants sharing needs, as the system answers now, and the system's
// requests for them. Each answer is the state at the moment of the call;
// callers ask again whenever it matters.
//
// Threads: the Bool answers and the requests may be called from any thread
// and return at once. `checkScreenAccess` delivers its completion exactly
// once, on the queue the check was made for, never inline.
//
// On X11: accessibility is a usable display connection; listening is that
// selecting raw key events (XInput 2) on the root window succeeds; posting
// is XTEST; screen access is a 1x1 capture of the root window that
// succeeds. The server asks no one, so every request does nothing.
class NativePermissionCheck {
public:
  virtual ~NativePermissionCheck() = default;

  // The process is trusted to control this machine.
  virtual bool accessibilityTrusted() = 0;
  // The system's own answer about observing input (without trying).
  virtual bool listenPreflight() = 0;
  // Observing keyboard events really works now (tries, then undoes it).
  virtual bool canMonitorInput() = 0;
  // Synthesized events may be posted.
  virtual bool mayPostEvents() = 0;
  // The system's own answer about screen capture (without trying).
  virtual bool screenCapturePreflight() = 0;
  // Tries a screen capture; `completion(true)` when it worked.
  virtual void checkScreenAccess(std::function<void(bool)> completion) = 0;

  // The system's prompts for the grants.
  virtual void requestAccessibility() = 0;
  virtual void requestInputMonitoring() = 0;
  virtual void requestPostEvents() = 0;
  // Opens a system settings pane by its address.
  virtual void openSettings(const std::string& url) = 0;
};

}  // namespace quandrel::platform
