#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/callback_gate.h"
#include "platform/paste_shortcut.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// PasteShortcut over a pretend keyboard and focus: a test sets the focused
// window, presses the chord over a window (as the service's thread would,
// on the calling thread) and sees whether the press was swallowed and
// whether the chord is looked at now. `taken` is posted to the executor.
class FakePasteShortcut final : public PasteShortcut {
public:
  explicit FakePasteShortcut(Executor& queue) : queue_(queue) {}

  Created<Arming> arm(Take take, Taken taken) override;
  std::optional<Target> focusedWindow() override;

  // Knobs.
  void setFocusedWindow(std::optional<Target> target);
  // While set, arming fails with this error.
  void failArming(std::optional<PlatformError> error);

  // One press of the chord over `target`: true when it was swallowed. Not
  // armed, `take` is not asked and the press goes on.
  bool press(const Target& target);

  // Records.
  bool isArmed() const;
  // Armings asked for, failed ones included.
  int armRequests() const;

private:
  class FakeArming;
  struct Armed {
    Take take;
    CallbackGate gate;
    std::shared_ptr<const Taken> taken;
  };

  Executor& queue_;
  mutable std::mutex mutex_;
  // Held while `take` runs, so an Arming ending waits for it.
  std::mutex taking_;
  std::optional<Target> focused_;
  std::optional<PlatformError> failure_;
  std::shared_ptr<Armed> armed_;
  int requests_ = 0;
  std::shared_ptr<FakePasteShortcut*> anchor_ = std::make_shared<FakePasteShortcut*>(this);
};

}  // namespace quandrel::platform
