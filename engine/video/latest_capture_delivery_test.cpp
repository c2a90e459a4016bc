#include "engine/video/latest_capture_delivery.h"

#include <vector>

#include <gtest/gtest.h>

#include "runtime/main_queue.h"

namespace quandrel {
namespace {

TEST(LatestCaptureDeliveryTest, BurstIsConsumedAsItsNewestValueInOneRun) {
  DrainableMainQueue queue;
  std::vector<int> consumed;
  auto delivery = std::make_shared<LatestCaptureDelivery<int>>(queue, [&](int v) { consumed.push_back(v); });
  for (int v = 1; v <= 3; ++v) delivery->submit(v);
  EXPECT_EQ(queue.pendingCount(), 1u);
  queue.drain();
  EXPECT_EQ(consumed, (std::vector<int>{3}));
  delivery->submit(4);
  queue.drain();
  EXPECT_EQ(consumed, (std::vector<int>{3, 4}));
}

TEST(LatestCaptureDeliveryTest, NothingIsConsumedAfterClosingOrOnceGone) {
  DrainableMainQueue queue;
  std::vector<int> consumed;
  auto delivery = std::make_shared<LatestCaptureDelivery<int>>(queue, [&](int v) { consumed.push_back(v); });
  delivery->submit(1);
  delivery->close();
  delivery->submit(2);
  queue.drain();
  auto gone = std::make_shared<LatestCaptureDelivery<int>>(queue, [&](int v) { consumed.push_back(v); });
  gone->submit(3);
  gone.reset();
  queue.drain();
  EXPECT_TRUE(consumed.empty());
}

}  // namespace
}  // namespace quandrel
