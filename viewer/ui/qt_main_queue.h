#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "runtime/main_queue.h"

namespace quandrel {

// The main queue of the program: the Qt event loop of the GUI thread.
// Functions posted from any thread run there in posting order. Made and
// destroyed on the GUI thread after the application object exists; every
// thread that posts must have stopped before it is destroyed. Functions still
// queued at that point are dropped.
class QtMainQueue final : public MainQueue {
public:
  QtMainQueue();
  ~QtMainQueue() override;

  void async(std::function<void()> fn) override;
  // True on the GUI thread.
  bool isCurrent() const override;

private:
  std::unique_ptr<QObject> context_;
};

}  // namespace quandrel
