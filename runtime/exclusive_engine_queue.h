#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/engine_queue.h"

namespace quandrel {

// An engine queue whose work may also run on the calling thread, the way a
// serial queue's synchronous work does: once the queue is idle and nothing
// queued is waiting, the caller runs it itself, exclusively with the queue's
// work. The queue stays serial and FIFO (nothing runs beside the queue's
// work, nor before work queued earlier), and a caller that hands data over
// synchronously skips two thread wake-ups: the queue's and its own.
//
// Work queued through `queue()`, and timers set through `scheduler()` that
// fire on the queue's thread, run inside the same exclusive section as
// `runHere`. `queue().isCurrent()` is true on the queue's own thread and
// inside the section. On the queue's own thread it is true outside the
// section too: work that thread runs outside `queue()` (a handler of the
// io queue, a release) is not exclusive with work run on other threads
// unless it goes through `runExclusively`, or is the handler of a socket
// object of a queue made with `SocketHandlers::inSection` (IoSection).
//
// Threads: every operation may be called from any thread. The section is a
// plain lock: work running in it must not wait for the queue's thread (nor
// for a thread that waits for the section).
class ExclusiveEngineQueue final : public EngineQueue {
public:
  // Where the handlers of socket objects made on the io queue run: outside
  // the section, or in it (the io queue's context then has this section as
  // its IoSection; the inner queue's io queue must be its own then).
  enum class SocketHandlers { outsideSection, inSection };

  explicit ExclusiveEngineQueue(std::unique_ptr<EngineQueue> inner,
                                SocketHandlers handlers = SocketHandlers::outsideSection);
  ~ExclusiveEngineQueue() override;
  ExclusiveEngineQueue(const ExclusiveEngineQueue&) = delete;
  ExclusiveEngineQueue& operator=(const ExclusiveEngineQueue&) = delete;

  Executor& queue() override;
  Scheduler& scheduler() override;
  SerialQueue& ioQueue() override;

  // Runs `work` on this thread now, exclusively with the queue's work, and
  // answers true; on the queue's thread or inside the section it runs at
  // once. False, running nothing, while queued work waits to run: the
  // caller then queues `work` behind it. Waits while other work runs.
  bool runHere(const std::function<void()>& work);
  // Runs `work` exclusively with the queue's work now, whatever is queued
  // (at once inside the section): for work that already runs on the
  // queue's thread outside `queue()`, such as a release.
  void runExclusively(const std::function<void()>& work);
  // Runs `work` on this thread now only while the queue is idle: no work of
  // the queue runs (on any thread, this one included: a call from inside
  // the section answers false), and nothing queued waits. Never waits for
  // the section. Work that `work` queues through `queue()` waits until
  // `work` returns and then runs here too, in order, as long as nothing
  // queued by another thread waits ahead of it; the rest is queued. False,
  // running nothing, otherwise: the caller then queues `work`.
  bool runIfIdle(const std::function<void()>& work);

private:
  // Shared with queued work and timers, which may outlive the queue.
  struct Section {
    std::mutex lock;
    std::atomic<std::thread::id> owner{};
    std::atomic<std::size_t> queued{0};  // queued through `queue()`, not yet started
    // Work queued from inside `runIfIdle`'s work, by its thread (the holder).
    bool deferring = false;
    std::deque<std::function<void()>> deferred;

    bool heldHere() const { return owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Runs `work` holding the lock (at once when this thread holds it).
    void run(const std::function<void()>& work);
    // Runs `work` as the holder; the lock is taken already.
    void runHolding(const std::function<void()>& work);
    // Queues `fn` on `inner`, counted until it starts, to run in the section.
    static void queueOn(const std::shared_ptr<Section>& section, Executor& inner, std::function<void()> fn);
  };
  class SectionExecutor;
  class SectionScheduler;

  std::unique_ptr<EngineQueue> inner_;
  std::shared_ptr<Section> section_;
  std::unique_ptr<SectionExecutor> executor_;
  std::unique_ptr<SectionScheduler> scheduler_;
};

}  // namespace quandrel
