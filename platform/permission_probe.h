#pragma once

namespace quandrel::platform {

// Whether this process may take part in shared input. Each answer is the
// system's state at the moment of the call: callers ask again whenever it
// matters (the input receiver asks before every input it applies).
//
// Threads: every operation may be called from any thread and returns at
// once without blocking on the main queue. No callbacks.
//
// On X11: each is true while the display connection is usable and the
// extensions named below are present on the server.
class PermissionProbe {
public:
  virtual ~PermissionProbe() = default;

  // Synthesized events may be posted (EventPoster). X11: XTEST.
  virtual bool mayPostEvents() = 0;
  // The machine's own input events may be observed and captured
  // (KeyboardCapture, pointer capture). X11: XInput 2.2.
  virtual bool mayListenToEvents() = 0;
  // The process is trusted to control this machine (read other
  // applications' windows, move their focus, post and capture input). X11:
  // both XTEST and XInput 2.2.
  virtual bool isTrusted() = 0;
};

}  // namespace quandrel::platform
