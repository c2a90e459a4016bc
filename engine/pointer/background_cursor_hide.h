#pragma once

#include <functional>

#include "engine/pointer/background_cursor_access.h"

namespace quandrel {

// One user's hide of the cursor that holds while other applications are in
// front: at most one hide outstanding, given back exactly once.
//
// `allowsForegroundFallback`: when no background claim can be had, hide
// anyway. `prepareBackgroundAccess`: claim background access at creation and
// keep the claim until destruction (a failed hide or a show keeps it);
// otherwise a claim is held only while the cursor is hidden.
//
// Threads: no lock of its own; one user calls it from one place at a time.
// Destruction shows a cursor still hidden and gives back a claim still held.
class BackgroundCursorHide {
public:
  BackgroundCursorHide(BackgroundCursorAccess& access, bool allowsForegroundFallback, bool prepareBackgroundAccess,
                       std::function<bool()> hideCursor, std::function<void()> showCursor);
  ~BackgroundCursorHide();
  BackgroundCursorHide(const BackgroundCursorHide&) = delete;
  BackgroundCursorHide& operator=(const BackgroundCursorHide&) = delete;

  // Hides the cursor unless this object already does; true when it is
  // hidden by this object afterwards.
  bool hide();
  // Shows the cursor when this object hides it; otherwise nothing.
  void show();

  bool ownsHide() const { return ownsHide_; }
  bool ownsBackground() const { return ownsBackground_; }

private:
  void claimBackground();
  void releaseBackground();

  BackgroundCursorAccess& access_;
  const bool allowsForegroundFallback_;
  const bool prepareBackgroundAccess_;
  const std::function<bool()> hideCursor_;
  const std::function<void()> showCursor_;
  bool ownsHide_ = false;
  bool ownsBackground_ = false;
};

}  // namespace quandrel
