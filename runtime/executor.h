#pragma once

#include <functional>

namespace quandrel {

// A serial context that functions can be posted to: they run one at a time,
// in the order they were posted (FIFO).
class Executor {
public:
  virtual ~Executor() = default;

  // Queues `fn` to run later on this context; never runs it inline. Callable
  // from any thread. `fn` must not throw.
  virtual void async(std::function<void()> fn) = 0;
  // True when the calling code is running on this context.
  virtual bool isCurrent() const = 0;
};

}  // namespace quandrel
