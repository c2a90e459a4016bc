#include "runtime/exclusive_engine_queue.h"

#include <utility>

#include "runtime/io_section.h"

namespace quandrel {

void ExclusiveEngineQueue::Section::run(const std::function<void()>& work) {
  if (heldHere()) return work();
  std::lock_guard guard(lock);
  runHolding(work);
}

void ExclusiveEngineQueue::Section::runHolding(const std::function<void()>& work) {
  owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  struct Leave {
    std::atomic<std::thread::id>& owner;
    ~Leave() { owner.store(std::thread::id{}, std::memory_order_relaxed); }
  } leave{owner};
  work();
}

void ExclusiveEngineQueue::Section::queueOn(const std::shared_ptr<Section>& section, Executor& inner,
                                            std::function<void()> fn) {
  section->queued.fetch_add(1, std::memory_order_seq_cst);
  inner.async([section, fn = std::move(fn)] {
    section->run([&] {
      section->queued.fetch_sub(1, std::memory_order_seq_cst);
      fn();
    });
  });
}

// Queues work on the inner queue, counted until it starts, to run in the section.
class ExclusiveEngineQueue::SectionExecutor final : public Executor {
public:
  SectionExecutor(Executor& inner, std::shared_ptr<Section> section) : inner_(inner), section_(std::move(section)) {}

  void async(std::function<void()> fn) override {
    if (section_->heldHere() && section_->deferring) {
      section_->deferred.push_back(std::move(fn));
      return;
    }
    Section::queueOn(section_, inner_, std::move(fn));
  }
  bool isCurrent() const override { return inner_.isCurrent() || section_->heldHere(); }

private:
  Executor& inner_;
  std::shared_ptr<Section> section_;
};

// The inner clock, with timers that fire in the section.
class ExclusiveEngineQueue::SectionScheduler final : public Scheduler {
public:
  SectionScheduler(Scheduler& inner, std::shared_ptr<Section> section) : inner_(inner), section_(std::move(section)) {}

  double now() const override { return inner_.now(); }
  std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) override {
    return inner_.after(seconds, [section = section_, fn = std::move(fn)] { section->run(fn); });
  }

private:
  Scheduler& inner_;
  std::shared_ptr<Section> section_;
};

ExclusiveEngineQueue::ExclusiveEngineQueue(std::unique_ptr<EngineQueue> inner, SocketHandlers handlers)
    : inner_(std::move(inner)),
      section_(std::make_shared<Section>()),
      executor_(std::make_unique<SectionExecutor>(inner_->queue(), section_)),
      scheduler_(std::make_unique<SectionScheduler>(inner_->scheduler(), section_)) {
  if (handlers == SocketHandlers::inSection) {
    IoSection::attach(inner_->ioQueue().ioContext(),
                      [section = section_](const std::function<void()>& work) { section->run(work); });
  }
}

// The inner queue goes first: its thread is joined before the wrappers it may still call go.
ExclusiveEngineQueue::~ExclusiveEngineQueue() { inner_.reset(); }

Executor& ExclusiveEngineQueue::queue() { return *executor_; }
Scheduler& ExclusiveEngineQueue::scheduler() { return *scheduler_; }
SerialQueue& ExclusiveEngineQueue::ioQueue() { return inner_->ioQueue(); }

bool ExclusiveEngineQueue::runHere(const std::function<void()>& work) {
  if (section_->heldHere() || inner_->queue().isCurrent()) {
    section_->run(work);
    return true;
  }
  std::lock_guard guard(section_->lock);
  if (section_->queued.load(std::memory_order_seq_cst) > 0) return false;
  section_->runHolding(work);
  return true;
}

bool ExclusiveEngineQueue::runIfIdle(const std::function<void()>& work) {
  // Held here: the section may outlive this queue while the work runs.
  const auto section = section_;
  if (section->heldHere() || inner_->queue().isCurrent()) return false;
  std::unique_lock guard(section->lock, std::try_to_lock);
  if (!guard.owns_lock() || section->queued.load(std::memory_order_seq_cst) > 0) return false;
  section->runHolding([&] {
    struct Deferring {
      Section& section;
      explicit Deferring(Section& s) : section(s) { section.deferring = true; }
      ~Deferring() { section.deferring = false; }
    } deferring(*section);
    work();
    // What the work queued runs next, here, unless work of another thread
    // was queued meanwhile: then it waits behind that.
    while (!section->deferred.empty() && section->queued.load(std::memory_order_seq_cst) == 0) {
      auto next = std::move(section->deferred.front());
      section->deferred.pop_front();
      next();
    }
  });
  while (!section->deferred.empty()) {
    Section::queueOn(section, inner_->queue(), std::move(section->deferred.front()));
    section->deferred.pop_front();
  }
  return true;
}

void ExclusiveEngineQueue::runExclusively(const std::function<void()>& work) { section_->run(work); }

}  // namespace quandrel
