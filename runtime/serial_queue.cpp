#include "runtime/serial_queue.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <optional>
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

// The pending functions of `after` in deadline order, and the one asio timer
// that wakes the queue for the earliest of them. asio does not move its
// timer descriptor when a timer is cancelled, so a timer per function would
// wake the queue at the deadline of every cancelled one; here a cancelled
// function leaves the table, and the timer is set again to what is then the
// earliest (or an hour on when nothing is left).
//
// Threads: every member but `nextID` runs on the queue's thread.
class SerialQueue::Timers : public std::enable_shared_from_this<SerialQueue::Timers> {
public:
  using Clock = std::chrono::steady_clock;

  explicit Timers(asio::io_context& io) : io_(io) {}

  std::uint64_t nextID() { return next_.fetch_add(1); }

  void add(Clock::time_point deadline, std::uint64_t id, std::shared_ptr<WorkItem> item, std::function<void()> fn) {
    if (item->isCancelled()) return;
    const auto at = table_.emplace(deadline, Entry{id, std::move(item), std::move(fn)});
    byID_.emplace(id, at);
    if (at == table_.begin()) arm();
  }

  void remove(std::uint64_t id) {
    const auto found = byID_.find(id);
    if (found == byID_.end()) return;
    const bool first = found->second == table_.begin();
    table_.erase(found->second);
    byID_.erase(found);
    if (first) arm();
  }

private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<WorkItem> item;
    std::function<void()> fn;
  };
  using Table = std::multimap<Clock::time_point, Entry>;
  static constexpr std::chrono::minutes kIdleWake{60};

  // Each due function is posted on its own, so one that throws does not
  // hold back the others.
  void fire() {
    armed_.reset();
    const auto now = Clock::now();
    while (!table_.empty() && table_.begin()->first <= now) {
      auto node = table_.extract(table_.begin());
      byID_.erase(node.mapped().id);
      asio::post(io_, [item = std::move(node.mapped().item), fn = std::move(node.mapped().fn)] {
        if (!item->isCancelled()) fn();
      });
    }
    arm();
  }

  void arm() {
    const auto now = Clock::now();
    Clock::time_point deadline;
    if (table_.empty()) {
      // Already set well away: an idle wake, not a removed function's time.
      if (armed_ && *armed_ - now > kIdleWake - std::chrono::minutes(30)) return;
      deadline = now + kIdleWake;
    } else {
      deadline = table_.begin()->first;
      if (armed_ && *armed_ == deadline) return;
    }
    armed_ = deadline;
    // The old timer leaves asio's queue before the new one enters it, so the
    // new one is the earliest there and asio sets its descriptor to it.
    if (wake_) wake_->cancel();
    wake_ = std::make_unique<asio::steady_timer>(io_, deadline);
    wake_->async_wait([weak = weak_from_this()](const std::error_code& error) {
      if (error) return;
      if (auto self = weak.lock()) self->fire();
    });
  }

  asio::io_context& io_;
  std::unique_ptr<asio::steady_timer> wake_;
  Table table_;
  std::map<std::uint64_t, Table::iterator> byID_;
  std::optional<Clock::time_point> armed_;
  std::atomic<std::uint64_t> next_{0};
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)),
      io_(std::make_shared<asio::io_context>(1)),
      guard_(asio::make_work_guard(*io_)),
      timers_(std::make_shared<Timers>(*io_)),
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
  const auto deadline = Timers::Clock::now() + delayOf(seconds);
  const std::uint64_t id = timers_->nextID();
  std::weak_ptr<Timers> weakTimers = timers_;
  auto add = [weakTimers, deadline, id, item, fn = std::move(fn)]() mutable {
    if (auto timers = weakTimers.lock()) timers->add(deadline, id, item, std::move(fn));
  };
  if (isCurrent()) {
    add();
  } else {
    asio::post(*io_, std::move(add));
  }
  // Cancelling releases `fn` (and what it holds) now rather than at its
  // deadline; the table is the queue's, so the removal runs there.
  std::weak_ptr<asio::io_context> weakIo = io_;
  item->setCancelHook([weakIo, weakTimers, id] {
    auto io = weakIo.lock();
    if (!io) return;
    asio::post(*io, [weakTimers, id] {
      if (auto timers = weakTimers.lock()) timers->remove(id);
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
