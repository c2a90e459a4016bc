#include "engine/remoteapps/shared_app_cursor_ownership.h"

#include <gtest/gtest.h>

#include "engine/remoteapps/remote_application_test_fixture.h"

namespace quandrel {
namespace {

using Calls = std::vector<std::string>;

class SharedAppCursorOwnershipTest : public ::testing::Test {
protected:
  SharedAppCursorOwnershipTest() {
    ownership_->onLocalActivity = [this] { ++localActivity_; };
  }

  std::shared_ptr<testing_apps::RecordingCursorPresentation> presentation_ =
      std::make_shared<testing_apps::RecordingCursorPresentation>();
  std::shared_ptr<SharedAppCursorOwnership> ownership_ = SharedAppCursorOwnership::make(presentation_);
  int localActivity_ = 0;
  const Uuid a_ = Uuid::random();
  const Uuid b_ = Uuid::random();
};

TEST_F(SharedAppCursorOwnershipTest, TheOwningSessionHidesThePointerAndEachEndShowsItOnce) {
  ownership_->focus(std::nullopt);
  EXPECT_TRUE(presentation_->calls.empty()) << "nobody to nobody does nothing";

  ownership_->focus(a_);
  ownership_->focus(a_);
  EXPECT_EQ(presentation_->calls, Calls{"leave"}) << "the same session neither shows nor hides again";
  EXPECT_EQ(presentation_->hiddenFor, a_);

  ownership_->focus(b_);
  EXPECT_EQ(presentation_->calls, (Calls{"leave", "restore", "leave"}));
  EXPECT_EQ(presentation_->hiddenFor, b_);

  ownership_->focus(std::nullopt);
  ownership_->focus(std::nullopt);
  EXPECT_EQ(presentation_->calls, (Calls{"leave", "restore", "leave", "restore"}));
  EXPECT_EQ(presentation_->shown, 2);
  EXPECT_FALSE(ownership_->session());
  EXPECT_EQ(localActivity_, 0);
}

TEST_F(SharedAppCursorOwnershipTest, LocalActivityEndsTheOwnershipAndIsReportedOnlyWhileOwned) {
  presentation_->act();
  EXPECT_EQ(localActivity_, 0) << "nobody owned the pointer";

  ownership_->focus(a_);
  presentation_->act();
  EXPECT_EQ(localActivity_, 1);
  EXPECT_FALSE(ownership_->session());
  // The owner's answer (giving the focus up) shows nothing a second time.
  ownership_->focus(std::nullopt);
  EXPECT_EQ(presentation_->calls, Calls{"leave"});
  EXPECT_EQ(presentation_->shown, 1);
}

TEST_F(SharedAppCursorOwnershipTest, GoingAwayShowsAPointerStillOwnedAndStopsListening) {
  ownership_->focus(a_);
  ownership_.reset();
  EXPECT_EQ(presentation_->calls, (Calls{"leave", "restore"}));
  EXPECT_FALSE(presentation_->hiddenFor);
  presentation_->act();
  EXPECT_EQ(localActivity_, 0);
}

}  // namespace
}  // namespace quandrel
