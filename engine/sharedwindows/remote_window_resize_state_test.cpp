#include "engine/sharedwindows/remote_window_resize_state.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(RemoteWindowResizeStateTest, TheSameSizeIsAskedOnceUntilItFails) {
  RemoteWindowResizeState state;
  DisplayPacket size{0, 0, 800, 600};
  EXPECT_EQ(state.request(size), 1u);
  EXPECT_EQ(state.request(size), std::nullopt);
  EXPECT_FALSE(state.complete(7, true));  // not pending: unchanged
  EXPECT_EQ(state.pending, 1u);
  EXPECT_TRUE(state.complete(1, false));
  EXPECT_EQ(state.request(size), 2u);
  EXPECT_TRUE(state.complete(2, true));
  EXPECT_EQ(state.request(size), std::nullopt);
  EXPECT_EQ(state.request({0, 0, 159, 600}), std::nullopt);  // too narrow for a remote window
}

TEST(RemoteWindowResizeStateTest, AnOlderResultLeavesTheNewerRequestPending) {
  RemoteWindowResizeState state;
  auto first = state.request({0, 0, 800, 600});
  auto second = state.request({0, 0, 900, 600});
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(state.complete(*first, true));
  EXPECT_EQ(state.pending, second);
}

TEST(RemoteWindowPresentationTest, ViewerSizeShrinksToFitAndNeverEnlarges) {
  using Size = RemoteWindowPresentation::Size;
  EXPECT_EQ(RemoteWindowPresentation::viewerSize(1000, 800, {1280, 800}), (Size{912.5, 730}));
  EXPECT_EQ(RemoteWindowPresentation::viewerSize(300, 200, {1280, 800}), (Size{300, 200}));
  EXPECT_EQ(RemoteWindowPresentation::viewerSize(3000, 2000, {1440, 900}), (Size{1245, 830}));
}

TEST(RemoteWindowPresentationTest, ANewDocumentTakesTheFocusWithinTwoSecondsOfWork) {
  EXPECT_TRUE(RemoteWindowPresentation::focusNewDocument(false, false, 8.1, 10));
  EXPECT_FALSE(RemoteWindowPresentation::focusNewDocument(false, false, 8.0, 10));
  EXPECT_FALSE(RemoteWindowPresentation::focusNewDocument(false, false, 11, 10));
  EXPECT_FALSE(RemoteWindowPresentation::focusNewDocument(true, false, 9.5, 10));
  EXPECT_FALSE(RemoteWindowPresentation::focusNewDocument(false, true, 9.5, 10));
  EXPECT_FALSE(RemoteWindowPresentation::focusNewDocument(false, false, std::nullopt, 10));
}

}  // namespace
}  // namespace quandrel
