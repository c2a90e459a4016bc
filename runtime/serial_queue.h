#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "runtime/executor.h"
#include "runtime/work_item.h"

namespace quandrel {

// One named thread running its own asio::io_context: functions posted to it
// run one at a time in FIFO order; sockets and timers made on `ioContext()`
// have their handlers run here too.
//
// A function that throws is a programming error: the exception is logged as a
// fault and the queue carries on with the next function.
class SerialQueue final : public Executor {
public:
  // Starts the thread; its name is the last 15 characters of `label`.
  explicit SerialQueue(std::string label);
  // Stops the thread and joins it; functions and timers still pending are
  // dropped without running. Must not run on this queue's own thread.
  ~SerialQueue() override;

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> fn) override;
  bool isCurrent() const override;

  // Runs `fn` on this queue `seconds` from now (negative or NaN count as zero)
  // unless the returned item is cancelled first. Functions due at the same
  // time run in the order they were scheduled. A cancelled function does not
  // wake the queue at its deadline.
  std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn);
  // Runs `fn` on this queue and waits for it to finish; runs it inline when
  // called on the queue already. An exception thrown by `fn` is rethrown here.
  void sync(std::function<void()> fn);

  const std::string& label() const { return label_; }
  asio::io_context& ioContext() { return *io_; }

private:
  class Timers;

  std::string label_;
  // Shared so that a timer's cancel hook, which may run on any thread after
  // the queue is gone, never touches a destroyed context.
  std::shared_ptr<asio::io_context> io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  // The functions of `after`, woken by one asio timer set to the earliest.
  std::shared_ptr<Timers> timers_;
  std::thread thread_;
};

}  // namespace quandrel
