#include "engine/sharedwindows/shared_inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandrel {
namespace {

class SharedInventoryTest : public ::testing::Test {
protected:
  // Fetches park their completions here until the test answers them.
  std::shared_ptr<SharedInventory<int>> inventory_ = SharedInventory<int>::make(
      [this](SharedInventory<int>::Completion completion) { fetches_.push_back(std::move(completion)); }, main_,
      clock_);

  SharedInventory<int>::Callback record(std::string name) {
    return [this, name](std::optional<int> value) {
      delivered_.push_back(name + "=" + (value ? std::to_string(*value) : "none"));
    };
  }

  DrainableMainQueue main_;
  ManualScheduler clock_;
  std::vector<SharedInventory<int>::Completion> fetches_;
  std::vector<std::string> delivered_;
};

TEST_F(SharedInventoryTest, WaitersOfOneFetchGetItsValueInRequestOrder) {
  inventory_->request(record("a"));
  inventory_->request(record("b"));
  inventory_->request(record("c"));
  ASSERT_EQ(fetches_.size(), 1u);
  fetches_[0](7);
  EXPECT_TRUE(delivered_.empty()) << "the value arrives on the main queue";
  main_.drain();
  EXPECT_EQ(delivered_, (std::vector<std::string>{"a=7", "b=7", "c=7"}));
  EXPECT_FALSE(inventory_->fetching());
}

TEST_F(SharedInventoryTest, ARequestAfterTheValueOrFromInsideACallbackStartsAFreshFetch) {
  inventory_->request([this](std::optional<int>) { inventory_->request(record("inner")); });
  fetches_[0](1);
  main_.drain();
  ASSERT_EQ(fetches_.size(), 2u);
  fetches_[1](2);
  main_.drain();
  EXPECT_EQ(delivered_, (std::vector<std::string>{"inner=2"}));
}

TEST_F(SharedInventoryTest, AFetchAnsweredAtOnceStillDeliversAfterRequestReturns) {
  auto immediate = SharedInventory<int>::make([](SharedInventory<int>::Completion completion) { completion(3); }, main_,
                                              clock_);
  immediate->request(record("a"));
  EXPECT_TRUE(delivered_.empty());
  main_.drain();
  EXPECT_EQ(delivered_, (std::vector<std::string>{"a=3"}));
}

TEST_F(SharedInventoryTest, AFetchPastItsDeadlineGivesNothingAndItsLateValueIsDropped) {
  inventory_->request(record("a"));
  inventory_->request(record("b"));
  clock_.advance(SharedInventory<int>::kDeadline - 0.5);
  EXPECT_TRUE(delivered_.empty());
  clock_.advance(0.5);
  EXPECT_EQ(delivered_, (std::vector<std::string>{"a=none", "b=none"}));

  inventory_->request(record("c"));
  ASSERT_EQ(fetches_.size(), 2u) << "the next request fetches afresh";
  fetches_[0](1);  // the stuck fetch answers at last
  main_.drain();
  EXPECT_EQ(delivered_.size(), 2u);
  fetches_[1](2);
  main_.drain();
  EXPECT_EQ(delivered_.back(), "c=2");
  clock_.advance(SharedInventory<int>::kDeadline * 2);
  EXPECT_EQ(delivered_.size(), 3u) << "an answered fetch's deadline does nothing";
}

TEST_F(SharedInventoryTest, AGoneInventoryDeliversNothing) {
  inventory_->request(record("a"));
  auto completion = fetches_[0];
  inventory_.reset();
  completion(5);
  main_.drain();
  clock_.advance(SharedInventory<int>::kDeadline);
  EXPECT_TRUE(delivered_.empty());
}

}  // namespace
}  // namespace quandrel
