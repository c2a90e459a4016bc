#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/desktop_departure_policy.h"
#include "engine/pointer/desktop_departure_state.h"
#include "platform/cursor_presentation.h"
#include "platform/keyboard_focus.h"
#include "platform/local_activity.h"
#include "platform/session_events.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"

namespace quandrel {

// On the controlled machine: applies a controlling peer's departure policy
// once that peer's pointer has left this machine (cursor hidden, keyboard
// focus cleared) and undoes it as soon as the person at this machine works
// at it (local pointer or key input, not this program's injected input), the
// machine goes to sleep or the session is switched away; then reports
// `onLocalActivity`. Local activity is watched only while the cursor is
// hidden for a departure.
//
// Threads: main thread only. Made with std::make_shared (its watches hold it
// weakly); the LocalActivity and SessionEvents services must deliver on the
// main queue. A departure started off the creating thread is a programming
// error (debug assertion).
class DesktopDeparturePresentation : public std::enable_shared_from_this<DesktopDeparturePresentation> {
public:
  // This system's departure operations: the cursor hidden through `cursor`
  // only with background access (no foreground fallback; a claim is held
  // only while it is hidden), the focus cleared through `focus`. A null
  // service makes its part do nothing (hiding then fails).
  static DesktopDepartureState::Operations systemOperations(std::shared_ptr<platform::CursorPresentation> cursor,
                                                            std::shared_ptr<platform::KeyboardFocus> focus);

  // `activity` and `session` may be null: no local activity can be watched,
  // respectively no sleep or session switch is noticed.
  DesktopDeparturePresentation(DesktopDepartureState::Operations operations,
                               std::shared_ptr<platform::LocalActivity> activity,
                               std::shared_ptr<platform::SessionEvents> session);
  ~DesktopDeparturePresentation();
  DesktopDeparturePresentation(const DesktopDeparturePresentation&) = delete;
  DesktopDeparturePresentation& operator=(const DesktopDeparturePresentation&) = delete;

  // Applies `policy` for `peer`, undoing any earlier departure first. The
  // cursor is hidden only while local activity can be watched; when it
  // cannot, or hiding fails, it stays visible (logged) and the focus is still
  // cleared when asked.
  void leave(const Uuid& peer, const DesktopDeparturePolicy& policy);
  // Undoes the departure of `peer`, or of whichever peer when absent; a
  // different peer changes nothing. Never calls `onLocalActivity`.
  void restore(const std::optional<Uuid>& peer);
  // A peer's new policy: one that no longer hides the cursor ends that
  // peer's departure; a departure is never started or extended here.
  void policyChanged(const Uuid& peer, const DesktopDeparturePolicy& policy);

  // Called on the main thread after local activity, sleep or a session
  // switch has undone a departure.
  std::function<void()> onLocalActivity;

  const DesktopDepartureState& state() const { return state_; }
  // Whether local activity is being watched now.
  bool observing() const { return generation_.has_value(); }

private:
  bool startObserving(const Uuid& generation);
  void localActivity(const Uuid& generation);
  void removeObservers();
  void assertOwnerThread() const;

  DesktopDepartureState state_;
  std::shared_ptr<platform::LocalActivity> activity_;
  std::shared_ptr<platform::SessionEvents> session_;
  std::optional<Uuid> generation_;
  std::unique_ptr<platform::LocalActivity::Watch> activityWatch_;
  std::unique_ptr<platform::SessionEvents::Watch> sessionWatch_;
  Logger log_{"desktop-departure"};
  std::thread::id owner_;
};

}  // namespace quandrel
