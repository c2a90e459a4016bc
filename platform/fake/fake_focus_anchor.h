#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/focus_anchor.h"

namespace quandrel::platform {

// A FocusAnchor over a made-up desktop: windows the test opens and closes,
// one of which (or none) holds the focus, and the anchor, `kAnchor`. The
// anchor takes the focus when acquired and drops it (to nobody) when
// released; restoring gives the focus to a window that is still open.
// Every call is recorded. Thread-safe.
class FakeFocusAnchor final : public FocusAnchor {
public:
  static constexpr Owner kAnchor = 0xA0C402;

  std::optional<Owner> focused() override;
  bool isOwn(Owner owner) override { return owner == kAnchor; }
  bool acquire() override;
  void release() override;
  bool restore(Owner owner) override;

  // Knobs: a window opens (and takes the focus when `focus`), the focus
  // moves (nothing: no window has it), a window closes (losing the focus).
  void open(Owner window, bool focus);
  void focus(std::optional<Owner> owner);
  void close(Owner window);
  // While false, acquiring fails and leaves the focus where it is.
  void setAcquireSucceeds(bool succeeds);

  // Recorders.
  int acquireCount() const;
  int releaseCount() const;
  // Every owner restore was asked for, in order, whether it worked or not.
  std::vector<Owner> restores() const;
  bool anchorShown() const;

private:
  mutable std::mutex mutex_;
  std::set<Owner> windows_;
  std::optional<Owner> focused_;
  bool shown_ = false;
  bool acquireSucceeds_ = true;
  int acquires_ = 0;
  int releases_ = 0;
  std::vector<Owner> restores_;
};

}  // namespace quandrel::platform
