#include "platform/linux/xcb/capture_frame_pool.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

constexpr std::int64_t kWidth = 64;
constexpr std::int64_t kHeight = 48;
const PixelRect kWhole{0, 0, kWidth, kHeight};

using Rects = std::vector<PixelRect>;

TEST(CaptureFramePoolTest, AFreedPictureIsWrittenAgainReadingOnlyTheChangesAndThePointer) {
  CaptureFramePool pool(kWidth, kHeight);
  auto first = pool.begin(Rects{});
  EXPECT_EQ(first.reads, Rects{kWhole}) << "a new picture is read whole";
  EXPECT_EQ(first.pixels->size(), std::size_t(kWidth * kHeight * 4));
  EXPECT_FALSE(pool.finish({10, 10, 8, 8}, Rects{})) << "the first picture has nothing to compare with";
  const auto* pixels = first.pixels.get();
  first.pixels.reset();

  auto second = pool.begin(Rects{{1, 2, 3, 4}});
  EXPECT_EQ(second.pixels.get(), pixels) << "the picture nobody holds is reused";
  EXPECT_EQ(second.reads, (Rects{{1, 2, 3, 4}, {10, 10, 8, 8}})) << "the change and the pointer drawn into it";
  EXPECT_EQ(pool.finish({20, 20, 8, 8}, Rects{}), (Rects{{1, 2, 3, 4}, {10, 10, 8, 8}, {20, 20, 8, 8}}))
      << "the change and the pointer's old and new places";
}

TEST(CaptureFramePoolTest, AHeldPictureIsNeverWrittenAndCatchesUpOnWhatItMissed) {
  CaptureFramePool pool(kWidth, kHeight);
  auto first = pool.begin(Rects{});
  (void)pool.finish({}, Rects{});
  auto second = pool.begin(Rects{{0, 0, 2, 2}});
  EXPECT_NE(second.pixels, first.pixels) << "the first picture is still held";
  EXPECT_EQ(second.reads, Rects{kWhole});
  (void)pool.finish({30, 30, 4, 4}, Rects{});
  first.pixels.reset();

  auto third = pool.begin(Rects{{5, 5, 2, 2}});
  EXPECT_EQ(third.reads, (Rects{{0, 0, 2, 2}, {5, 5, 2, 2}})) << "the first picture missed both changes";
  EXPECT_EQ(pool.finish({}, Rects{}), (Rects{{5, 5, 2, 2}, {30, 30, 4, 4}})) << "compared with the second picture";
}

TEST(CaptureFramePoolTest, UnknownDamageReadsEverythingAndReportsNoChanges) {
  CaptureFramePool pool(kWidth, kHeight);
  (void)pool.begin(Rects{});
  (void)pool.finish({}, Rects{});
  auto grab = pool.begin(std::nullopt);
  EXPECT_EQ(grab.reads, Rects{kWhole});
  EXPECT_FALSE(pool.finish({}, Rects{}));
}

// A read may show a change made while it ran, before that change's damage
// is taken: it counts for this picture and is read again next time.
TEST(CaptureFramePoolTest, ChangesMadeWhileReadingCountNowAndAreCarriedToTheNextGrab) {
  CaptureFramePool pool(kWidth, kHeight);
  (void)pool.begin(Rects{});
  (void)pool.finish({}, Rects{});
  auto grab = pool.begin(Rects{{1, 1, 2, 2}});
  EXPECT_EQ(pool.finish({}, Rects{{40, 40, 3, 3}}), (Rects{{1, 1, 2, 2}, {40, 40, 3, 3}}));
  grab.pixels.reset();
  auto next = pool.begin(Rects{});
  EXPECT_EQ(next.reads, (Rects{{40, 40, 3, 3}}));
  EXPECT_EQ(pool.finish({}, std::nullopt), std::nullopt) << "changes during the reads unknown";
  next.pixels.reset();
  EXPECT_EQ(pool.begin(Rects{}).reads, Rects{kWhole}) << "and so everything is read again";
}

TEST(CaptureFramePoolTest, ChangesAreClippedAndManyBecomeOneRectangle) {
  CaptureFramePool pool(kWidth, kHeight);
  (void)pool.begin(Rects{});
  (void)pool.finish({}, Rects{});
  auto edge = pool.begin(Rects{{-4, 40, 10, 20}, {100, 0, 5, 5}});
  EXPECT_EQ(edge.reads, (Rects{{0, 40, 6, 8}})) << "cut at the picture's edges, outside ones dropped";
  (void)pool.finish({}, Rects{});
  edge.pixels.reset();

  Rects many;
  for (std::int64_t i = 0; i <= std::int64_t(CaptureFramePool::kMaximumReads); ++i) many.push_back({i * 2, i, 1, 1});
  auto grab = pool.begin(many);
  EXPECT_EQ(grab.reads, (Rects{PixelRect{0, 0, 33, 17}}));
}

TEST(CaptureFramePoolTest, WhenEveryPictureIsHeldANewOneTakesTheOldestsPlace) {
  CaptureFramePool pool(kWidth, kHeight);
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> held;
  for (std::size_t i = 0; i <= CaptureFramePool::kPictures; ++i) {
    auto grab = pool.begin(Rects{});
    (void)pool.finish({}, Rects{});
    EXPECT_EQ(grab.reads, Rects{kWhole});
    held.push_back(grab.pixels);
  }
  // The pool let go of the first picture: freeing it makes it no one's.
  const std::weak_ptr<std::vector<std::uint8_t>> first = held.front();
  held.erase(held.begin());
  EXPECT_TRUE(first.expired());
  held.pop_back();
  auto grab = pool.begin(Rects{{1, 1, 1, 1}});
  EXPECT_EQ(grab.reads, (Rects{PixelRect{1, 1, 1, 1}})) << "the newest freed picture missed only this change";
}

}  // namespace
}  // namespace quandrel::platform
