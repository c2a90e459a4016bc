#include "engine/pointer/desktop_departure_presentation.h"

#include <cassert>

#include "engine/pointer/background_cursor_hide.h"

namespace quandrel {

namespace {

constexpr const char* kObserverUnavailable = "Pointer recovery observer unavailable; leaving cursor visible";
constexpr const char* kHidingUnavailable = "Background cursor hiding unavailable; leaving cursor visible";

}  // namespace

DesktopDepartureState::Operations DesktopDeparturePresentation::systemOperations(
    std::shared_ptr<platform::CursorPresentation> cursor, std::shared_ptr<platform::KeyboardFocus> focus) {
  std::shared_ptr<BackgroundCursorHide> hide;
  if (cursor) {
    hide = std::make_shared<BackgroundCursorHide>(
        BackgroundCursorAccess::shared(), false, false, [cursor] { return cursor->hide(); },
        [cursor] { cursor->show(); });
  }
  return {
      .hide = [hide] { return hide && hide->hide(); },
      .show =
          [hide] {
            if (hide) hide->show();
          },
      .clearFocus =
          [focus] {
            if (focus) (void)focus->clear();
          },
  };
}

DesktopDeparturePresentation::DesktopDeparturePresentation(DesktopDepartureState::Operations operations,
                                                           std::shared_ptr<platform::LocalActivity> activity,
                                                           std::shared_ptr<platform::SessionEvents> session)
    : state_(std::move(operations)),
      activity_(std::move(activity)),
      session_(std::move(session)),
      owner_(std::this_thread::get_id()) {}

DesktopDeparturePresentation::~DesktopDeparturePresentation() {
  state_.restore(std::nullopt);
  removeObservers();
}

void DesktopDeparturePresentation::leave(const Uuid& peer, const DesktopDeparturePolicy& policy) {
  assertOwnerThread();
  restore(std::nullopt);
  if (policy.hideCursor) {
    const Uuid generation = Uuid::random();
    generation_ = generation;
    if (!startObserving(generation)) {
      removeObservers();
      log_.notice(kObserverUnavailable);
      state_.restore(std::nullopt);
      state_.record(peer);
      if (policy.clearFocus) state_.clearFocus();
      return;
    }
  }
  state_.leave(peer, policy);
  if (state_.hidden()) return;
  removeObservers();
  if (policy.hideCursor) log_.notice(kHidingUnavailable);
}

void DesktopDeparturePresentation::restore(const std::optional<Uuid>& peer) {
  assertOwnerThread();
  if (peer.has_value() && state_.peer() != peer) return;
  state_.restore(std::nullopt);
  removeObservers();
}

void DesktopDeparturePresentation::policyChanged(const Uuid& peer, const DesktopDeparturePolicy& policy) {
  if (policy.hideCursor) return;
  restore(peer);
}

// Local input is what must end a departure; sleep and session notices are
// extra reasons, so a session manager that cannot be reached does not keep
// the cursor from hiding.
bool DesktopDeparturePresentation::startObserving(const Uuid& generation) {
  if (!activity_) return false;
  std::weak_ptr<DesktopDeparturePresentation> weak = weak_from_this();
  auto onActivity = [weak, generation] {
    if (auto self = weak.lock()) self->localActivity(generation);
  };
  auto watch = activity_->watch(onActivity);
  if (!watch) return false;
  activityWatch_ = std::move(*watch);
  if (!session_) return true;
  auto sessionWatch = session_->watch({.willSleep = onActivity, .resignedActive = onActivity});
  if (sessionWatch) {
    sessionWatch_ = std::move(*sessionWatch);
  } else {
    log_.debug("Sleep and session notices unavailable: {}", {pub(sessionWatch.error().reason)});
  }
  return true;
}

void DesktopDeparturePresentation::localActivity(const Uuid& generation) {
  if (generation_ != generation) return;
  restore(std::nullopt);
  if (onLocalActivity) onLocalActivity();
}

void DesktopDeparturePresentation::removeObservers() {
  generation_.reset();
  activityWatch_.reset();
  sessionWatch_.reset();
}

void DesktopDeparturePresentation::assertOwnerThread() const { assert(std::this_thread::get_id() == owner_); }

}  // namespace quandrel
