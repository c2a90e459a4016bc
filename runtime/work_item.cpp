#include "runtime/work_item.h"

#include <utility>

namespace quandrel {

void WorkItem::cancel() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true)) return;
    hook = std::move(hook_);
    hook_ = nullptr;
  }
  if (hook) hook();
}

bool WorkItem::isCancelled() const { return cancelled_.load(); }

void WorkItem::setCancelHook(std::function<void()> hook) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_.load()) {
      hook_ = std::move(hook);
      return;
    }
  }
  if (hook) hook();
}

}  // namespace quandrel
