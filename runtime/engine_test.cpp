#include "runtime/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/main_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {
namespace {

using namespace std::chrono_literals;

// What a probe engine did, in order; written from any thread.
class Log {
public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A minimal engine: every operation leaves a line in the log.
class Probe : public Engine<Probe> {
public:
  static std::shared_ptr<Probe> make(std::unique_ptr<EngineQueue> queue, MainQueue& main, Log& log) {
    return adopt(std::shared_ptr<Probe>(new Probe(std::move(queue), main, log)));
  }

  void post(std::string tag) {
    async([tag](Probe& self) { self.log_.add("queue " + tag + (self.queue().isCurrent() ? "" : " off-queue")); });
  }
  std::shared_ptr<WorkItem> later(double seconds, std::string tag) {
    return after(seconds, [tag](Probe& self) { self.log_.add("timer " + tag + " at " + std::to_string(self.now())); });
  }
  void report(std::string tag) {
    postMain([tag](Probe& self) { self.log_.add("main " + tag); });
  }
  // Runs `work` on the queue with the engine, for tests that act from there.
  void run(std::function<void(Probe&)> work) { async(std::move(work)); }
  // Work that releasing must still let run (a completion a dropped socket posts).
  std::function<void()> completionOnRelease;

private:
  friend class Engine<Probe>;
  Probe(std::unique_ptr<EngineQueue> queue, MainQueue& main, Log& log) : Engine(std::move(queue), main), log_(log) {}

  void releaseOnQueue() {
    log_.add(queue().isCurrent() ? "release on queue" : "release off queue");
    if (completionOnRelease) queue().async(std::move(completionOnRelease));
  }
  void releaseOffQueue() { log_.add("release after queue work"); }

  Log& log_;
};

// An engine with only the step every engine must have.
class Plain : public Engine<Plain> {
public:
  static std::shared_ptr<Plain> make(std::unique_ptr<EngineQueue> queue, MainQueue& main, Log& log) {
    return adopt(std::shared_ptr<Plain>(new Plain(std::move(queue), main, log)));
  }

private:
  friend class Engine<Plain>;
  Plain(std::unique_ptr<EngineQueue> queue, MainQueue& main, Log& log) : Engine(std::move(queue), main), log_(log) {}
  void releaseOnQueue() { log_.add("release"); }

  Log& log_;
};

// Names of this process's threads.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

bool threadNamed(const std::string& name) {
  auto names = threadNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool eventually(const std::function<bool()>& condition) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

class ManualEngineTest : public ::testing::Test {
protected:
  std::shared_ptr<Probe> make() {
    return Probe::make(std::make_unique<testing::ManualEngineQueue>(queue, clock, idle), main, log);
  }

  DrainableMainQueue queue;
  DrainableMainQueue main;
  ManualScheduler clock;
  SerialQueue idle{"test.idle"};
  Log log;
};

TEST_F(ManualEngineTest, WorkTimersAndReportsRunWhereTheirContractSays) {
  auto probe = make();
  probe->post("a");
  probe->post("b");
  auto cancelled = probe->later(1.0, "cancelled");
  probe->later(2.0, "b");
  probe->later(0.5, "a");
  probe->report("x");
  cancelled->cancel();
  EXPECT_TRUE(log.entries().empty()) << "nothing runs inline";

  queue.drain();
  clock.advance(3.0);
  queue.drain();
  main.drain();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"queue a", "queue b", "timer a at 3.000000",
                                                     "timer b at 3.000000", "main x"}))
      << "timers fire in deadline order and hop to the queue, which the test drains after the clock moved";
}

TEST_F(ManualEngineTest, ReleaseSilencesEverythingAlreadyPosted) {
  auto probe = make();
  probe->post("late");
  probe->later(1.0, "late");
  probe->report("late");
  // What handlers hold: the object, not the owner's handle.
  auto heldByHandler = probe->weak_from_this().lock();

  probe.reset();  // the owner's last handle
  queue.drain();
  clock.advance(2.0);
  queue.drain();
  main.drain();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"release off queue", "release after queue work"}))
      << "the test's executor is not the io queue the release runs on";
  ASSERT_NE(heldByHandler, nullptr) << "a handler may still hold the object";
  heldByHandler->post("after release");
  queue.drain();
  EXPECT_EQ(log.entries().size(), 2u);
}

TEST_F(ManualEngineTest, AnEngineWithoutAStepAfterTheQueueIsReleasedOnce) {
  auto plain = Plain::make(std::make_unique<testing::ManualEngineQueue>(queue, clock, idle), main, log);
  plain.reset();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"release"}));
}

TEST(SerialEngine, ReleaseRunsOnTheQueueLetsPostedCompletionsRunAndJoinsTheThread) {
  DrainableMainQueue main;
  Log log;
  auto probe = Probe::make(std::make_unique<SerialEngineQueue>("test.engine.a"), main, log);
  ASSERT_TRUE(eventually([] { return threadNamed("test.engine.a"); }));
  probe->completionOnRelease = [&log] { log.add("completion"); };
  probe->post("before");
  probe->report("dropped");

  probe.reset();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"queue before", "release on queue", "completion",
                                                     "release after queue work"}));
  EXPECT_FALSE(threadNamed("test.engine.a")) << "released engines leave no thread behind";
  main.drain();
  EXPECT_EQ(log.entries().size(), 4u);
}

TEST(SerialEngine, OwnerLettingGoOnTheEnginesOwnQueueNeitherDeadlocksNorLeaksItsThread) {
  DrainableMainQueue main;
  Log log;
  auto probe = Probe::make(std::make_unique<SerialEngineQueue>("test.engine.b"), main, log);
  ASSERT_TRUE(eventually([] { return threadNamed("test.engine.b"); }));
  std::promise<void> released;
  probe->run([owner = probe, &released](Probe&) mutable {
    owner.reset();
    released.set_value();
  });
  probe.reset();  // the last handle is now the one inside the queued work
  ASSERT_EQ(released.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(eventually([] { return !threadNamed("test.engine.b"); }));
  auto entries = log.entries();
  EXPECT_EQ(entries, (std::vector<std::string>{"release on queue", "release after queue work"}));
}

// Two engines on one thread (a lane and the lane nested in it): the first
// released falls silent without ending the thread the other still runs on;
// the last one released joins it.
TEST(SerialEngine, EnginesSharingAQueueKeepItsThreadUntilTheLastIsReleased) {
  DrainableMainQueue main;
  Log first;
  Log second;
  auto shared = std::make_shared<SerialEngineQueue>("test.engine.c");
  auto outer = Probe::make(std::make_unique<SharedEngineQueue>(shared), main, first);
  auto inner = Probe::make(std::make_unique<SharedEngineQueue>(shared), main, second);
  shared.reset();
  ASSERT_TRUE(eventually([] { return threadNamed("test.engine.c"); }));
  inner->post("early");
  inner->later(0.05, "timer");

  outer.reset();
  EXPECT_EQ(first.entries(), (std::vector<std::string>{"release on queue", "release after queue work"}));
  EXPECT_TRUE(threadNamed("test.engine.c"));
  ASSERT_TRUE(eventually([&] { return second.entries().size() == 2; }));
  EXPECT_EQ(second.entries().front(), "queue early");
  EXPECT_EQ(second.entries().back().rfind("timer timer", 0), 0u) << second.entries().back();

  inner.reset();
  EXPECT_FALSE(threadNamed("test.engine.c")) << "the last engine's release joins the shared thread";
}

}  // namespace
}  // namespace quandrel
