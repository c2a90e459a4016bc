#include "engine/pointer/cursor_ownership.h"

#include "engine/pointer/background_cursor_hide.h"
#include "engine/pointer/local_cursor_placement.h"

namespace quandrel {

namespace {

bool call(const std::function<bool()>& fn) { return fn && fn(); }
bool call(const std::function<bool(bool)>& fn, bool value) { return fn && fn(value); }
bool call(const std::function<bool(platform::NativePoint)>& fn, platform::NativePoint point) {
  return fn && fn(point);
}
void call(const std::function<void()>& fn) {
  if (fn) fn();
}

}  // namespace

CursorOwnership::Operations CursorOwnership::Operations::system(
    std::shared_ptr<platform::CursorPresentation> presentation) {
  auto hide = std::make_shared<BackgroundCursorHide>(
      BackgroundCursorAccess::shared(), /*allowsForegroundFallback=*/true, /*prepareBackgroundAccess=*/true,
      [presentation] { return presentation && presentation->hide(); },
      [presentation] {
        if (presentation) presentation->show();
      });
  auto placement = std::make_shared<LocalCursorPlacement>(presentation);
  Operations operations;
  operations.hide = [hide] { return hide->hide(); };
  operations.show = [hide] { hide->show(); };
  operations.associate = [presentation](bool attached) { return presentation && presentation->associate(attached); };
  operations.warp = [presentation](platform::NativePoint point) { return presentation && presentation->warp(point); };
  operations.placeLocal = [placement](platform::NativePoint point) { return placement->place(point); };
  return operations;
}

CursorOwnership::~CursorOwnership() {
  abandonPendingEntry();
  if (!ownsRemoteCursor_) return;
  // The mouse must not stay detached from a cursor nobody owns any more.
  (void)call(operations_.associate, true);
  if (!remoteCursorIsVisible_) call(operations_.show);
  ownsRemoteCursor_ = false;
  remoteCursorIsVisible_ = false;
}

bool CursorOwnership::hidePendingEntry() {
  if (ownsRemoteCursor_ || pendingEntryHidden_) return true;
  if (!call(operations_.hide)) return false;
  pendingEntryHidden_ = true;
  return true;
}

bool CursorOwnership::takeRemote() {
  if (ownsRemoteCursor_) return true;
  if (!pendingEntryHidden_ && !call(operations_.hide)) return false;
  pendingEntryHidden_ = false;
  // Attach first, then detach: the detach then always starts from the
  // cursor's current place.
  if (call(operations_.associate, true) && call(operations_.associate, false)) {
    ownsRemoteCursor_ = true;
    remoteCursorIsVisible_ = false;
    return true;
  }
  call(operations_.show);
  return false;
}

void CursorOwnership::setRemoteCursorVisible(bool visible, platform::NativePoint point) {
  if (!ownsRemoteCursor_ || visible == remoteCursorIsVisible_) return;
  if (visible) {
    if (!call(operations_.associate, true)) return;
    if (!call(operations_.placeLocal, point)) {
      if (!call(operations_.warp, point) || !call(operations_.associate, true)) return;
    }
    call(operations_.show);
    remoteCursorIsVisible_ = true;
    return;
  }
  if (!call(operations_.hide)) return;
  if (call(operations_.associate, false)) {
    remoteCursorIsVisible_ = false;
  } else {
    // A hidden cursor is never left attached to the mouse.
    call(operations_.show);
  }
}

void CursorOwnership::returnLocal(platform::NativePoint point, bool continuingMotion) {
  abandonPendingEntry();
  if (!ownsRemoteCursor_) return;
  if (continuingMotion && operations_.placeLocal) {
    (void)call(operations_.associate, true);
    if (!call(operations_.placeLocal, point)) {
      (void)call(operations_.associate, false);
      (void)call(operations_.warp, point);
      (void)call(operations_.associate, true);
    }
  } else {
    if (remoteCursorIsVisible_) (void)call(operations_.associate, false);
    (void)call(operations_.warp, point);
    (void)call(operations_.associate, true);
  }
  if (!remoteCursorIsVisible_) call(operations_.show);
  ownsRemoteCursor_ = false;
  remoteCursorIsVisible_ = false;
}

void CursorOwnership::abandonPendingEntry() {
  if (!pendingEntryHidden_) return;
  pendingEntryHidden_ = false;
  call(operations_.show);
}

}  // namespace quandrel
