#include "runtime/serial_queue.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <utility>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "runtime/logger.h"

namespace quandrel {

namespace {

constexpr std::size_t kThreadNameLength = 15;  // the kernel's limit without the NUL
// Longer delays are clamped so the conversion to clock ticks cannot overflow.
constexpr double kLongestDelaySeconds = 1e9;

// The io_context the calling thread runs, if it is a queue's thread.
thread_local const asio::io_context* tCurrentContext = nullptr;

const Logger& queueLogger() {
  static const Logger logger("queue");
  return logger;
}

void runQueue(std::shared_ptr<asio::io_context> io, std::string label) {
  std::string name = label.size() > kThreadNameLength ? label.substr(label.size() - kThreadNameLength) : label;
  pthread_setname_np(pthread_self(), name.c_str());
  tCurrentContext = io.get();
  for (;;) {
    try {
      io->run();
      return;
    } catch (const std::exception& e) {
      queueLogger().fault("uncaught exception on queue {}: {}", {pub(label), pub(e.what())});
    } catch (...) {
      queueLogger().fault("uncaught exception on queue {}", {pub(label)});
    }
  }
}

std::chrono::steady_clock::duration delayOf(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  seconds = std::fmin(seconds, kLongestDelaySeconds);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)),
      io_(std::make_shared<asio::io_context>(1)),
      guard_(asio::make_work_guard(*io_)),
      thread_(runQueue, io_, label_) {}

SerialQueue::~SerialQueue() {
  guard_.reset();
  io_->stop();
  if (isCurrent()) {
    // Misuse, but joining here would deadlock: the thread only reads the
    // context it shares, and finishes once this function returns to it.
    queueLogger().fault("queue {} destroyed on its own thread", {pub(label_)});
    thread_.detach();
    return;
  }
  thread_.join();
}

void SerialQueue::async(std::function<void()> fn) { asio::post(*io_, std::move(fn)); }

bool SerialQueue::isCurrent() const { return tCurrentContext == io_.get(); }

std::shared_ptr<WorkItem> SerialQueue::after(double seconds, std::function<void()> fn) {
  auto item = std::make_shared<WorkItem>();
  auto timer = std::make_shared<asio::steady_timer>(*io_, delayOf(seconds));
  timer->async_wait([timer, item, fn = std::move(fn)](const std::error_code& error) {
    if (!error && !item->isCancelled()) fn();
  });
  // Cancelling releases the timer (and what `fn` holds) now rather than at its
  // deadline. asio timers are not thread-safe, so the cancel runs on the queue.
  std::weak_ptr<asio::io_context> weakIo = io_;
  std::weak_ptr<asio::steady_timer> weakTimer = timer;
  item->setCancelHook([weakIo, weakTimer] {
    auto io = weakIo.lock();
    if (!io) return;
    asio::post(*io, [weakTimer] {
      if (auto timer = weakTimer.lock()) timer->cancel();
    });
  });
  return item;
}

void SerialQueue::sync(std::function<void()> fn) {
  if (isCurrent()) {
    fn();
    return;
  }
  std::packaged_task<void()> task(std::move(fn));
  auto done = task.get_future();
  asio::post(*io_, [task = std::move(task)]() mutable { task(); });
  done.get();
}

}  // namespace quandrel
