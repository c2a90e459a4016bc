#include "app/shared_thread_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "app/lazy_engine_queue.h"
#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "engine/transport/peer_transport.h"

namespace quandrel {
namespace {

// The thread a queue runs its work on.
std::thread::id workThread(EngineQueue& queue) {
  std::promise<std::thread::id> ran;
  queue.queue().async([&ran] { ran.set_value(std::this_thread::get_id()); });
  return ran.get_future().get();
}

TEST(SharedThreadQueueTest, EnginesShareTheQueuesOfTheirKindLanesAndTheReceiverDoNot) {
  SerialQueue background("test.background");
  SerialQueue inputSources("test.input-sources");
  const auto make = SharedThreadQueue::factory(background, inputSources);
  auto observer = make("com.brightwerks.Quandrel.pasteboard-observer", QueuePriority::utility);
  auto writer = make("com.brightwerks.Quandrel.diagnostics", QueuePriority::utility);
  auto snapshot = make(std::string(ClipboardTransferCoordinator::kSnapshotQueueLabel), QueuePriority::utility);
  auto pointer = make("com.brightwerks.Quandrel.workspace-pointer", QueuePriority::userInteractive);
  auto keys = make("com.brightwerks.Quandrel.keyboard-experiment", QueuePriority::userInteractive);
  auto receiver = make("com.brightwerks.Quandrel.input-receiver", QueuePriority::userInteractive);
  auto lane = make(std::string(PeerTransport::kQueueLabelPrefix) + "42472", QueuePriority::utility);

  const auto shared = workThread(*observer);
  EXPECT_EQ(workThread(*writer), shared);
  EXPECT_EQ(&observer->ioQueue(), &background);
  EXPECT_NE(workThread(*snapshot), shared);  // long jobs keep their own thread
  EXPECT_NE(workThread(*pointer), shared);
  EXPECT_EQ(&pointer->ioQueue(), &inputSources);
  EXPECT_EQ(workThread(*keys), workThread(*pointer));
  EXPECT_NE(workThread(*receiver), workThread(*pointer));
  EXPECT_NE(workThread(*receiver), shared);
  EXPECT_NE(workThread(*lane), shared);
  EXPECT_NE(&lane->ioQueue(), &background);
}

TEST(LazyEngineQueueTest, StartsItsThreadWithTheFirstWorkOnly) {
  LazyEngineQueue queue("test.lazy");
  EXPECT_FALSE(queue.isStarted());
  EXPECT_FALSE(queue.queue().isCurrent());
  EXPECT_GT(queue.scheduler().now(), 0);
  EXPECT_FALSE(queue.isStarted()) << "reading the clock starts nothing";

  std::promise<bool> current;
  queue.queue().async([&] { current.set_value(queue.queue().isCurrent()); });
  EXPECT_TRUE(queue.isStarted());
  EXPECT_TRUE(current.get_future().get());

  std::promise<void> fired;
  queue.scheduler().after(0.001, [&fired] { fired.set_value(); });
  fired.get_future().wait();
}

TEST(LazyEngineQueueTest, ATimerOrTheSocketQueueStartsIt) {
  LazyEngineQueue timed("test.lazy-timer");
  std::promise<std::thread::id> fired;
  timed.scheduler().after(0, [&fired] { fired.set_value(std::this_thread::get_id()); });
  EXPECT_TRUE(timed.isStarted());
  EXPECT_NE(fired.get_future().get(), std::this_thread::get_id());

  LazyEngineQueue sockets("test.lazy-io");
  SerialQueue& io = sockets.ioQueue();
  EXPECT_TRUE(sockets.isStarted());
  EXPECT_EQ(&io, &sockets.ioQueue());
}

}  // namespace
}  // namespace quandrel
