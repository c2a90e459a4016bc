#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "runtime/executor.h"

namespace quandrel::platform {

// Carries callbacks from a backend's thread (or any thread) to one executor
// for as long as it is open. This is the one thread hop of the platform
// layer: every queued service decorator routes its handles' callbacks
// through a gate of its own.
//
// Threads: `post` and the functions `bind` returns may run on any thread;
// they only post to the executor. `close` on the executor guarantees that no
// function posted through the gate runs afterwards, also none already posted;
// closed elsewhere, a function that is running at that moment finishes.
// Copies share one state: closing one closes them all.
class CallbackGate {
public:
  explicit CallbackGate(Executor& queue) : state_(std::make_shared<State>(queue)) {}

  // Posts `fn`; it runs on the executor unless the gate is closed by then.
  void post(std::function<void()> fn) const {
    state_->queue.async([state = state_, fn = std::move(fn)] {
      if (state->open.load(std::memory_order_acquire)) fn();
    });
  }

  // A function that posts one call of `fn` with copies of its arguments
  // through this gate; empty when `fn` is.
  template <typename... Args>
  std::function<void(Args...)> bind(std::function<void(Args...)> fn) const {
    if (!fn) return nullptr;
    auto shared = std::make_shared<const std::function<void(Args...)>>(std::move(fn));
    return [gate = *this, shared](Args... args) {
      gate.post([shared, copied = std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...)] {
        std::apply(*shared, copied);
      });
    };
  }

  void close() const { state_->open.store(false, std::memory_order_release); }
  bool isOpen() const { return state_->open.load(std::memory_order_acquire); }
  Executor& queue() const { return state_->queue; }

private:
  struct State {
    explicit State(Executor& q) : queue(q) {}
    Executor& queue;
    std::atomic<bool> open{true};
  };

  std::shared_ptr<State> state_;
};

// An RAII handle of `Handle`'s interface whose callbacks pass through a gate:
// destroying it closes the gate first, then ends the backend's handle, then
// lets go of `owner` (what must outlive the backend's handle, if anything).
template <typename Handle>
class GatedHandle : public Handle {
public:
  GatedHandle(CallbackGate gate, std::unique_ptr<Handle> inner, std::shared_ptr<const void> owner = nullptr)
      : gate_(std::move(gate)), inner_(std::move(inner)), owner_(std::move(owner)) {}
  ~GatedHandle() override {
    gate_.close();
    inner_.reset();
  }
  GatedHandle(const GatedHandle&) = delete;
  GatedHandle& operator=(const GatedHandle&) = delete;

protected:
  Handle& inner() { return *inner_; }

private:
  CallbackGate gate_;
  std::unique_ptr<Handle> inner_;
  std::shared_ptr<const void> owner_;
};

}  // namespace quandrel::platform
