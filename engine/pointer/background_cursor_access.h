#pragma once

#include <functional>
#include <mutex>

namespace quandrel {

// The process-wide switch that lets this program hide the cursor while
// another application is in front, kept on while any user holds a claim.
// The first claim switches it on, the release of the last one switches it
// off; a switch never happens while another user holds a claim.
//
// On X11 a hidden cursor stays hidden whatever window is in front, so the
// process-wide access (`shared`) has nothing to switch: its switch succeeds
// without doing anything, and the claims are still counted.
//
// Threads: any; claims and every switch happen under one lock, so a switch
// on and a switch off from two users never cross.
class BackgroundCursorAccess {
public:
  // `setEnabled(flag)` switches background hiding on or off; true on
  // success. Called with the lock held.
  explicit BackgroundCursorAccess(std::function<bool(bool)> setEnabled);

  // The one access of the process, made on first use.
  static BackgroundCursorAccess& shared();

  // Takes one claim, switching background hiding on when it is the first;
  // false (and no claim) when the switch failed.
  bool claim();
  // Gives back one claim (the caller holds one), switching background
  // hiding off after the last; a failure to switch off is ignored.
  void release();
  int claims() const;

private:
  mutable std::mutex mutex_;
  int claims_ = 0;
  const std::function<bool(bool)> setEnabled_;
};

}  // namespace quandrel
