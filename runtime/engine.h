#pragma once

#include <atomic>
#include <cassert>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "runtime/engine_queue.h"
#include "runtime/main_queue.h"
#include "runtime/work_item.h"

namespace quandrel {

// The life every engine shares: one serial queue where all its state lives,
// work posted there and timers that hop there, callbacks posted to the main
// queue, and a release that makes the engine fall silent at once.
//
// An engine derives from `Engine<Derived>`, declares `friend class
// Engine<Derived>;`, and is made only through a static `make` that returns
// `adopt(std::shared_ptr<Derived>(new Derived(...)))`: the owner's handle.
// Handlers, timers and posts hold the engine weakly and reach it through
// `live`, which refuses a released engine.
//
// Release: when the owner's last handle goes (on any thread but the engine's
// own queue, normally the main thread), the engine is released there and
// then, however long a handler still holds the object:
//   1. on the queue, `released` is set and `Derived::releaseOnQueue()` runs:
//      it drops every platform, socket and timer object it owns, whose own
//      contracts then guarantee they call nothing more;
//   2. work those objects had already posted runs (send completions report
//      failure, so every completion still fires exactly once);
//   3. `Derived::releaseOffQueue()`, when it exists, runs on the releasing
//      thread (nested engines are let go of here);
//   4. the queue's thread is joined.
// From step 1 on no handler, timer or main-queue post of the engine does
// anything, also none posted before. After it returns, the services the
// engine was given may be destroyed. The owner must not call into the engine
// while letting go of its last handle on another thread.
//
// When the last handle goes on the engine's own queue (an owner letting go
// inside one of the engine's callbacks that runs there), steps 1 to 3 run at
// once and the queue is joined from a helper thread when the object goes.
template <class Derived>
class Engine : public std::enable_shared_from_this<Derived> {
public:
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

protected:
  Engine(std::unique_ptr<EngineQueue> queue, MainQueue& mainQueue)
      : queue_(std::move(queue)), mainQueue_(mainQueue) {}

  ~Engine() {
    if (!queue_) return;
    if (queue_->queue().isCurrent()) {
      // A queue cannot join its own thread.
      std::thread([queue = std::move(queue_)]() mutable { queue.reset(); }).detach();
    }
  }

  // The owner's handle for a freshly made engine: its last copy releases
  // the engine (see the class comment).
  static std::shared_ptr<Derived> adopt(std::shared_ptr<Derived> engine) {
    Derived* raw = engine.get();
    return std::shared_ptr<Derived>(raw, [engine = std::move(engine)](Derived* owned) mutable {
      owned->release();
      engine.reset();
    });
  }

  // The engine behind `weak`, unless it is gone or released.
  static std::shared_ptr<Derived> live(const std::weak_ptr<Derived>& weak) {
    auto engine = weak.lock();
    if (engine && engine->isReleased()) return nullptr;
    return engine;
  }

  // Runs `work` on the engine's queue, with the engine alive and not released.
  void async(std::function<void(Derived&)> work) {
    if (isReleased()) return;
    queue_->queue().async([weak = this->weak_from_this(), work = std::move(work)] {
      if (auto self = live(weak)) work(*self);
    });
  }

  // Like `async`, for work that must be answered exactly once: when the
  // engine is released before `work` could run, `otherwise` runs instead
  // (at once when the engine is already released, else on the queue).
  void asyncOr(std::function<void(Derived&)> work, std::function<void()> otherwise) {
    if (isReleased()) {
      otherwise();
      return;
    }
    queue_->queue().async([weak = this->weak_from_this(), work = std::move(work), otherwise = std::move(otherwise)] {
      if (auto self = live(weak)) {
        work(*self);
      } else {
        otherwise();
      }
    });
  }

  // Runs `work` on the engine's queue `seconds` from now (uptime clock), with
  // the engine alive, unless the returned item is cancelled first.
  std::shared_ptr<WorkItem> after(double seconds, std::function<void(Derived&)> work) {
    auto handle = std::make_shared<WorkItem>();
    auto fire = [weak = this->weak_from_this(), handle, work = std::move(work)] {
      auto self = live(weak);
      if (!self || handle->isCancelled()) return;
      auto run = [weak, handle, work] {
        auto engine = live(weak);
        if (engine && !handle->isCancelled()) work(*engine);
      };
      // Timers of the real scheduler already fire on the queue.
      if (self->queue().isCurrent()) {
        run();
      } else {
        self->queue().async(std::move(run));
      }
    };
    auto timer = queue_->scheduler().after(seconds, std::move(fire));
    handle->setCancelHook([timer] { timer->cancel(); });
    return handle;
  }

  // Runs `callback` on the main queue unless the engine is released by then.
  void postMain(std::function<void(Derived&)> callback) {
    if (isReleased()) return;
    mainQueue_.async([weak = this->weak_from_this(), callback = std::move(callback)] {
      if (auto self = live(weak)) callback(*self);
    });
  }

  Executor& queue() const { return queue_->queue(); }
  Scheduler& scheduler() const { return queue_->scheduler(); }
  SerialQueue& ioQueue() const { return queue_->ioQueue(); }
  MainQueue& mainQueue() const { return mainQueue_; }
  // Uptime seconds on the engine's clock.
  double now() const { return queue_->scheduler().now(); }
  bool isReleased() const { return released_.load(std::memory_order_acquire); }
  // Debug builds check that engine state is touched on its queue only.
  void assertOnQueue() const { assert(queue().isCurrent()); }

private:
  Derived& derived() { return static_cast<Derived&>(*this); }

  void releaseOnQueue() {
    released_.store(true, std::memory_order_release);
    derived().releaseOnQueue();
  }

  void releaseOffQueue() {
    // Only when Derived declares its own: the name alone would find this one.
    if constexpr (!std::is_same_v<decltype(&Derived::releaseOffQueue), decltype(&Engine::releaseOffQueue)>)
      derived().releaseOffQueue();
  }

  void release() {
    if (!queue_ || isReleased()) return;
    if (queue_->queue().isCurrent()) {
      releaseOnQueue();
      releaseOffQueue();
      return;
    }
    // What releasing posts is awaited by a step posted from the queue itself:
    // a step posted from here could overtake it (asio keeps work posted by a
    // running handler aside until the handler returns).
    std::promise<void> drained;
    queue_->ioQueue().sync([this, &drained] {
      releaseOnQueue();
      queue_->ioQueue().async([&drained] { drained.set_value(); });
    });
    drained.get_future().wait();
    releaseOffQueue();
    queue_.reset();
  }

  std::unique_ptr<EngineQueue> queue_;
  MainQueue& mainQueue_;
  std::atomic<bool> released_{false};
};

}  // namespace quandrel
