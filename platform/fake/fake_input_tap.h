#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/input_tap.h"
#include "runtime/scheduler.h"

namespace quandrel::platform {

// An InputTap whose input a test plays, on virtual time. Every loop runs on
// the test's ManualScheduler: `started`, `stopped` and posted work are
// scheduled with no delay (they run at the scheduler's next `runDue` or
// `advance`), loop timers are the scheduler's timers, and `deliver` calls the
// event handler inline, the test standing in for the loop thread (a loop's
// `isCurrent` is always true). Nothing of a loop runs after its `stopped`.
//
// Threads: knobs, records and `deliver` may be used from any thread, but a
// test that plays the loop thread drives it from one thread.
class FakeInputTap final : public InputTap {
public:
  explicit FakeInputTap(std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>());
  ~FakeInputTap() override;

  Created<Loop> start(Handlers handlers) override;
  std::optional<NativePoint> pointerLocation() override;
  std::optional<InputState> inputState() override;

  ManualScheduler& scheduler() { return *scheduler_; }

  // Knobs.
  void setPointerLocation(std::optional<NativePoint> point);
  void setInputState(std::optional<InputState> state);
  // While set, `start` fails with this error.
  void failStarts(std::optional<PlatformError> error);
  // While true, loops started report `started(false)` and stop.
  void refuseSetup(bool refusing);
  // While true, `setMode` answers false and keeps the mode.
  void refuseModes(bool refusing);

  // Hands `event` to the handler of every running loop (started, not
  // stopping), newest last; the verdict of the last one, or nothing when
  // no loop runs. An unset handler passes.
  std::optional<Verdict> deliver(const NativeEvent& event);
  // Every running loop is lost: `stopped(true)` is scheduled.
  void loseLoops();

  // Records.
  int startCount() const;      // `start` calls, failed ones included
  int runningCount() const;    // loops started and not stopping
  // The mode of the newest running loop; nothing when none runs.
  std::optional<Mode> mode() const;
  // Whether the newest running loop wants positions (Loop::setPositionsWanted);
  // nothing when none runs.
  std::optional<bool> positionsWanted() const;
  // Whether the newest running loop wants injected motion
  // (Loop::setInjectedMotionWanted); nothing when none runs.
  std::optional<bool> injectedMotionWanted() const;
  // Every mode change taken, in order, over all loops.
  std::vector<Mode> modeChanges() const;

private:
  class FakeLoop;
  class LoopScheduler;
  struct Record;
  struct Shared;

  const std::shared_ptr<ManualScheduler> scheduler_;
  // Knobs, records and loops, shared with the loops (which may outlive
  // this object).
  const std::shared_ptr<Shared> shared_;
};

}  // namespace quandrel::platform
