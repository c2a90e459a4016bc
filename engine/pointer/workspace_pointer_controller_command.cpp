// Entering a peer's desktop and coming back on command, without an edge.

#include <memory>
#include <utility>

#include "engine/pointer/workspace_pointer_controller.h"
#include "engine/pointer/workspace_pointer_controller_state.h"

namespace quandrel {

void WorkspacePointerController::enterDesktop(const Uuid& peer, Point point,
                                              std::function<void(bool started)> completion) {
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(completion));
  auto answer = [shared, &main = mainQueue()](bool started) {
    main.async([shared, started] {
      if (*shared) (*shared)(started);
    });
  };
  asyncOr(
      [peer, point, answer](WorkspacePointerController& self) {
        const State& s = *self.state_;
        if (!s.captureReady || !s.capture || !s.confirmedTargets.contains(peer)) {
          answer(false);
          return;
        }
        s.capture->enterDesktop(peer, point, answer);
      },
      [answer] { answer(false); });
}

void WorkspacePointerController::returnToLocal(std::optional<Point> point, std::function<void()> completion) {
  auto shared = std::make_shared<std::function<void()>>(std::move(completion));
  // Passes through the controller queue first, so that the reaction to the
  // return (its "controlDeactivate" and `onReturned`) is queued before.
  auto finish = [weak = weak_from_this(), shared, &main = mainQueue()] {
    auto deliver = [shared] {
      if (*shared) (*shared)();
    };
    auto self = live(weak);
    if (!self) {
      main.async(deliver);
      return;
    }
    self->asyncOr([deliver](WorkspacePointerController& queued) { queued.mainQueue().async(deliver); },
                  [deliver, &main] { main.async(deliver); });
  };
  asyncOr(
      [point, finish](WorkspacePointerController& self) {
        if (self.state_->capture) {
          self.state_->capture->cancelHandoff(point, finish);
        } else {
          finish();
        }
      },
      [finish] { finish(); });
}

}  // namespace quandrel
