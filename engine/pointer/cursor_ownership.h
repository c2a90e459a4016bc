#pragma once

#include <functional>
#include <memory>

#include "platform/cursor_presentation.h"
#include "platform/native_event.h"

namespace quandrel {

// The cursor owner of one capture on the machine whose mouse drives a peer:
// hides the cursor while an entry into the peer waits for its
// acknowledgement, detaches the mouse from the cursor once the peer has
// taken control, shows the cursor again while a remote view of that peer is
// in front, and puts the cursor back when the pointer returns. Every hide is
// given back by exactly one show.
//
// States (flags pendingEntryHidden / ownsRemoteCursor / remoteCursorIsVisible):
// local (none), entry pending (cursor hidden, mouse attached), remote (cursor
// hidden, mouse detached), remote with the cursor shown (mouse attached).
//
// Threads: no lock; the owning capture calls it from its tap thread only.
// Lifetime: made and dropped with its capture. Destruction gives the cursor
// back: a pending hide is shown, and an owner that still has the remote
// cursor ties the mouse to it again and shows it.
class CursorOwnership {
public:
  // Each operation can be replaced; `placeLocal` may be empty (callers then
  // warp). Results: true on success.
  struct Operations {
    std::function<bool()> hide;
    std::function<void()> show;
    std::function<bool(bool attached)> associate;
    std::function<bool(platform::NativePoint point)> warp;
    std::function<bool(platform::NativePoint point)> placeLocal;

    // The system's operations on `presentation`: hides go through a
    // BackgroundCursorHide on BackgroundCursorAccess::shared() that claims
    // background access at once and keeps the claim as long as these
    // operations exist, and hides with the ordinary call when no claim can
    // be had; `placeLocal` through a LocalCursorPlacement.
    static Operations system(std::shared_ptr<platform::CursorPresentation> presentation);
  };

  explicit CursorOwnership(Operations operations) : operations_(std::move(operations)) {}
  ~CursorOwnership();
  CursorOwnership(const CursorOwnership&) = delete;
  CursorOwnership& operator=(const CursorOwnership&) = delete;

  // An entry is being sent: hides the cursor (once). False when it could
  // not be hidden; the caller then does not start the entry.
  bool hidePendingEntry();
  // The entry was acknowledged: hides the cursor unless the pending entry
  // did, then attaches and detaches the mouse. False when any step failed:
  // the cursor is shown again and the owner is local.
  bool takeRemote();
  // While remote: shows the cursor at `point` (mouse attached) or hides it
  // again (mouse detached). Nothing unless remote or when already so; a
  // failing step leaves the visibility unchanged.
  void setRemoteCursorVisible(bool visible, platform::NativePoint point);
  // Control came back: the cursor reappears at `point`, by an ordinary move
  // when `continuingMotion` (the return happens inside a local mouse move)
  // and the placement exists, else by a warp. Never fails; the owner is
  // local afterwards.
  void returnLocal(platform::NativePoint point, bool continuingMotion);
  // The capture dropped a pending entry: shows the cursor it hid.
  void abandonPendingEntry();

  bool pendingEntryHidden() const { return pendingEntryHidden_; }
  bool ownsRemoteCursor() const { return ownsRemoteCursor_; }
  bool remoteCursorIsVisible() const { return remoteCursorIsVisible_; }
  const Operations& operations() const { return operations_; }

private:
  Operations operations_;
  bool pendingEntryHidden_ = false;
  bool ownsRemoteCursor_ = false;
  bool remoteCursorIsVisible_ = false;
};

}  // namespace quandrel
