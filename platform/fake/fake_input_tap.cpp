#include "platform/fake/fake_input_tap.h"

namespace quandrel::platform {

struct FakeInputTap::Record {
  Handlers handlers;
  Mode mode = Mode::observe;
  bool positionsWanted = true;
  bool injectedMotionWanted = true;
  bool started = false;     // `started` has run
  bool stopRequested = false;
  bool stopping = false;    // `stopped` is scheduled
  bool ended = false;       // `stopped` has run (or is running)
  bool lost = false;
};

struct FakeInputTap::Shared : std::enable_shared_from_this<FakeInputTap::Shared> {
  std::shared_ptr<ManualScheduler> scheduler;
  std::mutex mutex;
  std::optional<NativePoint> location = NativePoint{};
  std::optional<InputState> state = InputState{};
  std::optional<PlatformError> failure;
  bool refusingSetup = false;
  bool refusingModes = false;
  int starts = 0;
  std::vector<Mode> modeChanges;
  std::vector<std::shared_ptr<Record>> loops;

  // Runs `stopped` once (and `started(false)` first when it never ran).
  void end(const std::shared_ptr<Record>& record) {
    Handlers handlers;
    bool reportStart = false;
    bool lost = false;
    {
      std::lock_guard lock(mutex);
      if (record->ended) return;
      record->ended = true;
      reportStart = !record->started;
      record->started = true;
      lost = record->lost;
      handlers = record->handlers;
    }
    if (reportStart && handlers.started) handlers.started(false);
    if (handlers.stopped) handlers.stopped(lost);
  }

  void beginStop(const std::shared_ptr<Record>& record, bool lost) {
    {
      std::lock_guard lock(mutex);
      if (record->ended || record->stopping) return;
      record->stopRequested = true;
      record->lost = lost;
      if (!record->started) return;  // the start reports false and ends
      record->stopping = true;
    }
    // Timers hold the shared state weakly: the scheduler it owns keeps them.
    scheduler->after(0, [weak = weak_from_this(), record] {
      if (auto self = weak.lock()) self->end(record);
    });
  }

  void begin(const std::shared_ptr<Record>& record) {
    bool running = false;
    Handlers handlers;
    {
      std::lock_guard lock(mutex);
      if (record->ended) return;
      running = !refusingSetup && !record->stopRequested;
      record->started = true;
      handlers = record->handlers;
    }
    if (!running) {
      if (handlers.started) handlers.started(false);
      end(record);
      return;
    }
    if (handlers.started) handlers.started(true);
  }
};

// Timers of one loop: the manual scheduler's, dropped once the loop ended.
class FakeInputTap::LoopScheduler final : public Scheduler {
public:
  LoopScheduler(std::shared_ptr<ManualScheduler> scheduler, std::function<bool()> alive)
      : scheduler_(std::move(scheduler)), alive_(std::move(alive)) {}
  double now() const override { return scheduler_->now(); }
  std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) override {
    return scheduler_->after(seconds, [alive = alive_, fn = std::move(fn)] {
      if (alive()) fn();
    });
  }

private:
  std::shared_ptr<ManualScheduler> scheduler_;
  std::function<bool()> alive_;
};

class FakeInputTap::FakeLoop final : public Loop {
public:
  FakeLoop(std::shared_ptr<Shared> shared, std::shared_ptr<Record> record)
      : shared_(std::move(shared)), record_(std::move(record)), scheduler_(shared_->scheduler, alive()) {}
  ~FakeLoop() override {
    shared_->beginStop(record_, false);
    shared_->end(record_);
  }

  void stop() override { shared_->beginStop(record_, false); }
  bool setMode(Mode mode) override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->refusingModes || record_->stopping || record_->ended) return false;
    if (record_->mode != mode) shared_->modeChanges.push_back(mode);
    record_->mode = mode;
    return true;
  }
  Mode mode() const override {
    std::lock_guard lock(shared_->mutex);
    return record_->mode;
  }
  bool post(std::function<void()> fn) override {
    if (!alive()()) return false;
    shared_->scheduler->after(0, [alive = alive(), fn = std::move(fn)] {
      if (alive()) fn();
    });
    return true;
  }
  Scheduler& scheduler() override { return scheduler_; }
  bool isCurrent() const override { return true; }
  void setPositionsWanted(bool wanted) override {
    std::lock_guard lock(shared_->mutex);
    record_->positionsWanted = wanted;
  }
  void setInjectedMotionWanted(bool wanted) override {
    std::lock_guard lock(shared_->mutex);
    record_->injectedMotionWanted = wanted;
  }

private:
  std::function<bool()> alive() const {
    return [shared = std::weak_ptr<Shared>(shared_), record = record_] {
      auto state = shared.lock();
      if (!state) return false;
      std::lock_guard lock(state->mutex);
      return !record->ended && !record->stopping;
    };
  }

  const std::shared_ptr<Shared> shared_;
  const std::shared_ptr<Record> record_;
  LoopScheduler scheduler_;
};

FakeInputTap::FakeInputTap(std::shared_ptr<ManualScheduler> scheduler)
    : scheduler_(std::move(scheduler)), shared_(std::make_shared<Shared>()) {
  shared_->scheduler = scheduler_;
}

FakeInputTap::~FakeInputTap() = default;

Created<InputTap::Loop> FakeInputTap::start(Handlers handlers) {
  auto record = std::make_shared<Record>();
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->starts;
    if (shared_->failure) return std::unexpected(*shared_->failure);
    record->handlers = std::move(handlers);
    shared_->loops.push_back(record);
  }
  scheduler_->after(0, [weak = std::weak_ptr<Shared>(shared_), record] {
    if (auto shared = weak.lock()) shared->begin(record);
  });
  return std::make_unique<FakeLoop>(shared_, record);
}

std::optional<NativePoint> FakeInputTap::pointerLocation() {
  std::lock_guard lock(shared_->mutex);
  return shared_->location;
}

std::optional<InputTap::InputState> FakeInputTap::inputState() {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

void FakeInputTap::setPointerLocation(std::optional<NativePoint> point) {
  std::lock_guard lock(shared_->mutex);
  shared_->location = point;
}

void FakeInputTap::setInputState(std::optional<InputState> state) {
  std::lock_guard lock(shared_->mutex);
  shared_->state = std::move(state);
}

void FakeInputTap::failStarts(std::optional<PlatformError> error) {
  std::lock_guard lock(shared_->mutex);
  shared_->failure = std::move(error);
}

void FakeInputTap::refuseSetup(bool refusing) {
  std::lock_guard lock(shared_->mutex);
  shared_->refusingSetup = refusing;
}

void FakeInputTap::refuseModes(bool refusing) {
  std::lock_guard lock(shared_->mutex);
  shared_->refusingModes = refusing;
}

std::optional<InputTap::Verdict> FakeInputTap::deliver(const NativeEvent& event) {
  std::vector<std::function<Verdict(const NativeEvent&)>> handlers;
  bool any = false;
  {
    std::lock_guard lock(shared_->mutex);
    for (const auto& record : shared_->loops) {
      if (!record->started || record->stopping || record->ended) continue;
      any = true;
      handlers.push_back(record->handlers.event);
    }
  }
  if (!any) return std::nullopt;
  Verdict verdict = Verdict::pass;
  for (const auto& handler : handlers) verdict = handler ? handler(event) : Verdict::pass;
  return verdict;
}

void FakeInputTap::loseLoops() {
  std::vector<std::shared_ptr<Record>> loops;
  {
    std::lock_guard lock(shared_->mutex);
    loops = shared_->loops;
  }
  for (const auto& record : loops) shared_->beginStop(record, true);
}

int FakeInputTap::startCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->starts;
}

int FakeInputTap::runningCount() const {
  std::lock_guard lock(shared_->mutex);
  int count = 0;
  for (const auto& record : shared_->loops) count += record->started && !record->stopping && !record->ended;
  return count;
}

std::optional<InputTap::Mode> FakeInputTap::mode() const {
  std::lock_guard lock(shared_->mutex);
  for (auto it = shared_->loops.rbegin(); it != shared_->loops.rend(); ++it) {
    if ((*it)->started && !(*it)->stopping && !(*it)->ended) return (*it)->mode;
  }
  return std::nullopt;
}

std::optional<bool> FakeInputTap::positionsWanted() const {
  std::lock_guard lock(shared_->mutex);
  for (auto it = shared_->loops.rbegin(); it != shared_->loops.rend(); ++it) {
    if ((*it)->started && !(*it)->stopping && !(*it)->ended) return (*it)->positionsWanted;
  }
  return std::nullopt;
}

std::optional<bool> FakeInputTap::injectedMotionWanted() const {
  std::lock_guard lock(shared_->mutex);
  for (auto it = shared_->loops.rbegin(); it != shared_->loops.rend(); ++it) {
    if ((*it)->started && !(*it)->stopping && !(*it)->ended) return (*it)->injectedMotionWanted;
  }
  return std::nullopt;
}

std::vector<InputTap::Mode> FakeInputTap::modeChanges() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->modeChanges;
}

}  // namespace quandrel::platform
