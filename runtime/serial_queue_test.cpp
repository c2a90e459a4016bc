#include "runtime/serial_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quandrel {
namespace {

using namespace std::chrono_literals;

// Waits on the queue for everything posted before it.
void flush(SerialQueue& queue) { queue.sync([] {}); }

// The kernel's thread id of the queue's thread.
pid_t threadOf(SerialQueue& queue) {
  pid_t thread = 0;
  queue.sync([&] { thread = ::gettid(); });
  return thread;
}

// How often `thread` of this process has gone to sleep (and so been woken).
long long sleepsOf(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(24));
  }
  return -1;
}

TEST(SerialQueue, RunsAsyncWorkInFifoOrderOnItsOwnThread) {
  SerialQueue queue("test.fifo");
  std::vector<int> order;
  std::atomic<bool> alwaysOnQueue = true;
  for (int i = 0; i < 1000; ++i)
    queue.async([&, i] {
      if (!queue.isCurrent()) alwaysOnQueue = false;
      order.push_back(i);
    });
  flush(queue);
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(alwaysOnQueue);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, IsCurrentOnlyForItsOwnThread) {
  SerialQueue queue("test.current.a");
  SerialQueue other("test.current.b");
  bool onOwn = false, onOther = true;
  queue.sync([&] {
    onOwn = queue.isCurrent();
    onOther = other.isCurrent();
  });
  EXPECT_TRUE(onOwn);
  EXPECT_FALSE(onOther);
}

TEST(SerialQueue, ThreadNameIsTheLabelsLastFifteenCharacters) {
  SerialQueue longLabel("com.brightwerks.Quandrel.transport");
  SerialQueue shortLabel("lane");
  auto nameOf = [](SerialQueue& queue) {
    char name[16] = {};
    queue.sync([&] { pthread_getname_np(pthread_self(), name, sizeof name); });
    return std::string(name);
  };
  EXPECT_EQ(nameOf(longLabel), "ndrel.transport");
  EXPECT_EQ(nameOf(shortLabel), "lane");
  EXPECT_EQ(longLabel.label(), "com.brightwerks.Quandrel.transport");
}

TEST(SerialQueue, AfterFiresInDeadlineOrderAndCancelledItemsNeverRun) {
  SerialQueue queue("test.after");
  std::vector<int> order;
  std::promise<void> done;
  queue.after(0.06, [&] {
    order.push_back(3);
    done.set_value();
  });
  auto cancelled = queue.after(0.03, [&] { order.push_back(99); });
  queue.after(0.02, [&] { order.push_back(1); });
  queue.after(0.04, [&] { order.push_back(2); });
  cancelled->cancel();
  EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  flush(queue);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, FunctionsDueTogetherRunInTheOrderTheyWereScheduled) {
  SerialQueue queue("test.same.time");
  std::vector<int> order;
  std::promise<void> done;
  queue.sync([&] {
    for (int n = 0; n < 5; ++n) queue.after(0.01, [&order, n] { order.push_back(n); });
    queue.after(0.01, [&] { done.set_value(); });
  });
  EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// An idle queue sleeps through the deadlines of cancelled functions: a
// wake-up for each would cost an idle program one for every acknowledged
// retransmission or moved watchdog. Each round cancels one function, lets
// the queue settle, then watches it across the function's deadline; only
// the watches are counted, so that the machine's load (which adds wake-ups
// while the queue works) does not count.
TEST(SerialQueue, CancelledFunctionsDoNotWakeTheQueueAtTheirDeadlines) {
  SerialQueue queue("test.quiet");
  constexpr int kRounds = 10;
  std::atomic<int> ran = 0;
  const pid_t thread = threadOf(queue);
  long long woken = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::shared_ptr<WorkItem> item;
    queue.sync([&] { item = queue.after(0.04, [&] { ++ran; }); });
    item->cancel();
    flush(queue);
    std::this_thread::sleep_for(10ms);
    const long long before = sleepsOf(thread);
    std::this_thread::sleep_for(60ms);
    woken += sleepsOf(thread) - before;
  }
  // A wake-up at each deadline would make kRounds; a stray one is allowed.
  EXPECT_LE(woken, kRounds / 2);
  EXPECT_EQ(ran.load(), 0);
}

// With nothing posted and nothing due, a queue does not wake at all.
TEST(SerialQueue, AnIdleQueueSleeps) {
  SerialQueue queue("test.idle");
  const pid_t thread = threadOf(queue);
  // A function that ran leaves nothing behind that wakes the queue later.
  std::promise<void> fired;
  queue.after(0.01, [&] { fired.set_value(); });
  ASSERT_EQ(fired.get_future().wait_for(10s), std::future_status::ready);
  std::this_thread::sleep_for(10ms);
  const long long before = sleepsOf(thread);
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(sleepsOf(thread) - before, 1);
}

TEST(SerialQueue, CancelOnTheQueueStopsATimerAlreadyDue) {
  SerialQueue queue("test.cancel");
  std::atomic<bool> ran = false;
  queue.sync([&] {
    auto item = queue.after(0, [&] { ran = true; });
    // Let the timer expire while this function still holds the queue.
    std::this_thread::sleep_for(20ms);
    item->cancel();
  });
  std::this_thread::sleep_for(20ms);
  flush(queue);
  EXPECT_FALSE(ran);
}

TEST(SerialQueue, CancelReleasesWhatTheFunctionHoldsBeforeTheDeadline) {
  SerialQueue queue("test.release");
  auto resource = std::make_shared<int>(7);
  std::weak_ptr<int> watch = resource;
  auto item = queue.after(3600, [resource] {});
  resource.reset();
  EXPECT_FALSE(watch.expired());
  item->cancel();
  // The release happens on the queue; two round trips let it finish.
  flush(queue);
  flush(queue);
  EXPECT_TRUE(watch.expired());
}

TEST(SerialQueue, SyncRunsOnTheQueueFromOutsideAndInlineFromInside) {
  SerialQueue queue("test.sync");
  std::thread::id outsideRanOn, insideRanOn, queueThread;
  queue.sync([&] {
    queueThread = std::this_thread::get_id();
    outsideRanOn = queueThread;
    // Posting and waiting here would deadlock; sync must run inline.
    queue.sync([&] { insideRanOn = std::this_thread::get_id(); });
  });
  EXPECT_NE(queueThread, std::this_thread::get_id());
  EXPECT_EQ(outsideRanOn, queueThread);
  EXPECT_EQ(insideRanOn, queueThread);
}

TEST(SerialQueue, SyncWaitsForEarlierWorkAndRethrows) {
  SerialQueue queue("test.sync.order");
  std::vector<int> order;
  queue.async([&] {
    std::this_thread::sleep_for(10ms);
    order.push_back(1);
  });
  queue.sync([&] { order.push_back(2); });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(SerialQueue, AThrowingFunctionDoesNotStopTheQueue) {
  SerialQueue queue("test.throwing");
  bool ranAfter = false;
  queue.async([] { throw std::runtime_error("escaped"); });
  queue.async([&] { ranAfter = true; });
  flush(queue);
  EXPECT_TRUE(ranAfter);
}

TEST(SerialQueue, DestructorJoinsAndDropsPendingTimersAndWork) {
  auto resource = std::make_shared<int>(1);
  std::weak_ptr<int> watch = resource;
  std::atomic<int> ran = 0;
  auto started = std::chrono::steady_clock::now();
  std::shared_ptr<WorkItem> item;
  {
    SerialQueue queue("test.teardown");
    item = queue.after(3600, [&ran, resource] { ++ran; });
    queue.async([&] { std::this_thread::sleep_for(20ms); });
    queue.async([&ran] { ++ran; });  // may or may not run before the stop
    resource.reset();
  }
  // Well below the hour the timer waits.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_TRUE(watch.expired());
  EXPECT_LE(ran.load(), 1);
  item->cancel();  // the queue is gone: cancelling must still be safe
}

}  // namespace
}  // namespace quandrel
