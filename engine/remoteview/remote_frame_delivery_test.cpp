// Frame deliveries on a drainable queue and virtual time: batches, the
// deadline of each batch, loss of currency and exactly one completion.

#include "engine/remoteview/remote_frame_delivery.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/main_queue.h"
#include "runtime/scheduler.h"

namespace quandrel {
namespace {

// One delivery whose sender only records the items; the test answers them.
class DeliveryTest : public ::testing::Test {
protected:
  void make(std::int64_t count, std::int64_t batchSize = RemoteFrameDelivery::kDatagramBatch,
            double timeout = RemoteFrameDelivery::kDatagramBatchTimeout) {
    delivery = RemoteFrameDelivery::make(
        queue, clock, count, batchSize, timeout, [this] { return current; },
        [this](std::int64_t index, RemoteFrameDelivery::Done done) {
          sent.push_back(index);
          if (inlineAnswer) {
            done(*inlineAnswer);
          } else {
            pending[index] = std::move(done);
          }
        },
        [this](bool delivered) { outcomes.push_back(delivered); });
  }
  void answer(std::int64_t index, bool ok) {
    pending.at(index)(ok);
    queue.drain();
  }
  void answerAll(std::int64_t from, std::int64_t to, bool ok = true) {
    for (auto index = from; index < to; ++index) answer(index, ok);
  }
  void startAndDrain() {
    delivery->start();
    queue.drain();
  }
  void advance(double seconds) {
    clock.advance(seconds);
    queue.drain();
  }
  static std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> items;
    for (auto index = from; index < to; ++index) items.push_back(index);
    return items;
  }

  DrainableMainQueue queue;
  ManualScheduler clock{10};
  bool current = true;
  std::optional<bool> inlineAnswer;
  std::shared_ptr<RemoteFrameDelivery> delivery;
  std::vector<std::int64_t> sent;
  std::map<std::int64_t, RemoteFrameDelivery::Done> pending;
  std::vector<bool> outcomes;
};

TEST_F(DeliveryTest, EmptyDeliveryEndsAtOnceWithTheAnswerOfIsCurrent) {
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted);
    outcomes.clear();
    current = wanted;
    make(0);
    startAndDrain();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(outcomes, std::vector<bool>{wanted});
  }
}

TEST_F(DeliveryTest, NextBatchLeavesOnlyAfterEveryItemOfThePreviousOneIsConfirmed) {
  make(20);
  startAndDrain();
  EXPECT_EQ(sent, range(0, 16));
  answerAll(0, 15);
  EXPECT_EQ(sent.size(), 16u) << "one item still outstanding";
  answer(15, true);
  EXPECT_EQ(sent, range(0, 20));
  answerAll(16, 20);
  EXPECT_EQ(outcomes, std::vector<bool>{true});
}

TEST_F(DeliveryTest, SendersThatConfirmInlineStillGoBatchByBatch) {
  inlineAnswer = true;
  make(40, 16);
  startAndDrain();
  EXPECT_EQ(sent, range(0, 40));
  EXPECT_EQ(outcomes, std::vector<bool>{true});
}

TEST_F(DeliveryTest, FailuresAndRepeatsEndItExactlyOnce) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::int64_t, bool>> reports;
    std::vector<bool> outcomes;
  };
  const std::vector<Case> cases{
      {"two failures in one batch", {{1, false}, {2, false}, {0, true}}, {false}},
      {"repeated success does not complete the batch", {{0, true}, {0, true}, {1, true}}, {}},
      {"success after a failure is ignored", {{0, false}, {1, true}, {2, true}}, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    pending.clear();
    outcomes.clear();
    make(6, 3, 2.0);
    startAndDrain();
    for (const auto& [index, ok] : c.reports) answer(index, ok);
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(sent, range(0, 3)) << "no later batch after a failure or while one item is outstanding";
  }
}

TEST_F(DeliveryTest, CancelBeforeStartCompletesFalseAndNothingIsEverSent) {
  make(4);
  delivery->cancel();
  queue.drain();
  startAndDrain();
  delivery->cancel();
  advance(5);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(outcomes, std::vector<bool>{false});
}

TEST_F(DeliveryTest, CancelWhileRunningIgnoresLaterReportsAndTimerEvents) {
  make(4, 2, 1.0);
  startAndDrain();
  delivery->cancel();
  queue.drain();
  answerAll(0, 2);
  advance(2);
  EXPECT_EQ(sent, range(0, 2));
  EXPECT_EQ(outcomes, std::vector<bool>{false});
}

TEST_F(DeliveryTest, EachBatchHasItsOwnDeadline) {
  make(4, 2, 1.0);
  startAndDrain();
  advance(0.999);
  answerAll(0, 2);  // 1 ms before the deadline: the next batch gets a new one
  EXPECT_EQ(sent, range(0, 4));
  advance(0.5);  // past the first batch's deadline
  EXPECT_TRUE(outcomes.empty());
  advance(0.5);  // the second batch's deadline
  EXPECT_EQ(outcomes, std::vector<bool>{false});
  answerAll(2, 4);
  EXPECT_EQ(outcomes, std::vector<bool>{false});
}

TEST_F(DeliveryTest, LossOfCurrencyEndsItWithFalseAtTheNextCheck) {
  struct Case {
    std::string name;
    bool loseBeforeLastAnswer;
    std::int64_t answered;
    std::size_t sentCount;
  };
  // Lost while the last batch is in flight: every item succeeds, still false.
  // Lost between batches: the next batch is not sent.
  const std::vector<Case> cases{{"during the last batch", true, 4, 4}, {"between batches", true, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    pending.clear();
    outcomes.clear();
    current = true;
    make(4, 2, 2.0);
    startAndDrain();
    if (c.answered == 4) answerAll(0, 2);
    current = false;
    answerAll(c.answered - 2, c.answered);
    EXPECT_EQ(sent.size(), c.sentCount);
    EXPECT_EQ(outcomes, std::vector<bool>{false});
  }
}

TEST_F(DeliveryTest, DestroyedDeliveryNeverCompletesAndLateReportsAreHarmless) {
  make(2, 2, 1.0);
  startAndDrain();
  auto done = std::move(pending.at(0));
  delivery.reset();
  done(true);
  advance(2);
  EXPECT_TRUE(outcomes.empty());
}

}  // namespace
}  // namespace quandrel
