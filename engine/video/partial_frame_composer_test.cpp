#include "engine/video/partial_frame_composer.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/video/video_pixel_conversion.h"

namespace quandrel {
namespace {

using platform::PictureRect;
using platform::VideoPicture;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::shared_ptr<const VideoPicture> grey(std::uint8_t luma) {
  auto picture = VideoPicture::nv12(kWidth, kHeight, platform::VideoColorMatrix::bt709, false);
  std::fill(picture.luma.begin(), picture.luma.end(), luma);
  return std::make_shared<const VideoPicture>(std::move(picture));
}

VideoPicture bgraPart(int width, int height, std::uint8_t value) {
  VideoPicture part = VideoPicture::bgra(width, height);
  for (std::size_t i = 0; i < part.luma.size(); i += 4) {
    part.luma[i] = part.luma[i + 1] = part.luma[i + 2] = value;
    part.luma[i + 3] = 255;
  }
  return part;
}

// The luma at (x, y).
std::uint8_t lumaAt(const VideoPicture& picture, int x, int y) {
  return picture.luma[static_cast<std::size_t>(y) * picture.lumaStride + static_cast<std::size_t>(x)];
}

// The part goes exactly where its rectangle says, in the latest picture's
// colour reading, and every other sample stays as it was.
TEST(PartialFrameComposerTest, PlacesThePartOverTheLatestPicture) {
  PartialFrameComposer composer;
  const auto base = grey(100);
  composer.whole(base, std::nullopt);
  const PictureRect rect{16, 8, 16, 10};
  const auto composed = composer.compose(bgraPart(16, 10, 235), rect);
  ASSERT_NE(composed, nullptr);
  EXPECT_EQ(composer.latest(), composed);
  const auto expected = VideoPixelConversion::toNv12(bgraPart(16, 10, 235), platform::VideoColorMatrix::bt709, false);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= 16 && x < 32 && y >= 8 && y < 18;
      ASSERT_EQ(lumaAt(*composed, x, y), inside ? lumaAt(*expected, x - 16, y - 8) : 100) << x << "," << y;
    }
  }
  EXPECT_EQ(composed->chroma, base->chroma) << "a grey part changes no colour";
  EXPECT_EQ(lumaAt(*base, 20, 10), 100) << "the picture a view may still draw is never written";
}

// A buffer that comes back from a view is brought up to date by copying what
// changed since it showed a picture: after many parts at different places,
// every one of them is still in the newest picture.
TEST(PartialFrameComposerTest, EveryPartStaysWhileBuffersAreReused) {
  PartialFrameComposer composer;
  composer.whole(grey(16), std::nullopt);
  const auto value = [](int step) { return static_cast<std::uint8_t>(40 + (step * 5) % 200); };
  std::shared_ptr<const VideoPicture> held;
  // More steps than the change log keeps, so some buffers are copied whole.
  for (int step = 0; step < 40; ++step) {
    const PictureRect rect{(step % 4) * 16, (step % 12) / 4 * 16, 16, 16};
    // Only the newest picture is held, as a view holds the one it draws.
    held = composer.compose(bgraPart(16, 16, value(step)), rect);
    ASSERT_NE(held, nullptr) << step;
  }
  for (int place = 0; place < 12; ++place) {
    const int last = place + 36 < 40 ? place + 36 : place + 24;
    const auto expected = VideoPixelConversion::toNv12(bgraPart(2, 2, value(last)), platform::VideoColorMatrix::bt709,
                                                       false);
    EXPECT_EQ(lumaAt(*held, (place % 4) * 16 + 8, place / 4 * 16 + 8), lumaAt(*expected, 0, 0)) << place;
  }
}

// A change that keeps to one place (a blinking cursor, a ticking clock) is
// written over buffers that still show it a few changes back: the newest
// part wins, and what lies around it stays.
TEST(PartialFrameComposerTest, APlaceChangingAgainAndAgainShowsItsNewestPart) {
  PartialFrameComposer composer;
  composer.whole(grey(16), std::nullopt);
  ASSERT_NE(composer.compose(bgraPart(16, 16, 90), {0, 0, 16, 16}), nullptr);
  std::shared_ptr<const VideoPicture> held;
  for (int step = 0; step < 6; ++step) {
    held = composer.compose(bgraPart(32, 32, static_cast<std::uint8_t>(100 + step * 20)), {16, 16, 32, 32});
    ASSERT_NE(held, nullptr);
  }
  const auto newest = VideoPixelConversion::toNv12(bgraPart(2, 2, 200), platform::VideoColorMatrix::bt709, false);
  const auto first = VideoPixelConversion::toNv12(bgraPart(2, 2, 90), platform::VideoColorMatrix::bt709, false);
  EXPECT_EQ(lumaAt(*held, 30, 30), lumaAt(*newest, 0, 0));
  EXPECT_EQ(lumaAt(*held, 8, 8), lumaAt(*first, 0, 0));
  EXPECT_EQ(lumaAt(*held, 60, 40), 16);
}

// A whole picture replaces everything, also in buffers that still show older
// pictures.
TEST(PartialFrameComposerTest, AWholePictureStartsOver) {
  PartialFrameComposer composer;
  composer.whole(grey(16), std::nullopt);
  ASSERT_NE(composer.compose(bgraPart(16, 16, 200), {0, 0, 16, 16}), nullptr);
  composer.whole(grey(50), std::nullopt);
  const auto composed = composer.compose(bgraPart(16, 16, 200), {32, 32, 16, 16});
  ASSERT_NE(composed, nullptr);
  EXPECT_EQ(lumaAt(*composed, 8, 8), 50) << "the earlier part belongs to the replaced picture";
}

TEST(PartialFrameComposerTest, RefusesPartsThatDoNotFit) {
  const struct {
    const char* name;
    PictureRect rect;
    int width, height;
  } cases[] = {
      {"odd left edge", {15, 8, 16, 10}, 16, 10},
      {"odd top edge", {16, 7, 16, 10}, 16, 10},
      {"odd width inside the picture", {16, 8, 15, 10}, 15, 10},
      {"leaves the picture", {56, 8, 16, 10}, 16, 10},
      {"negative", {-2, 8, 16, 10}, 16, 10},
      {"the part is smaller than its rectangle", {16, 8, 16, 10}, 14, 10},
  };
  for (const auto& c : cases) {
    PartialFrameComposer composer;
    const auto base = grey(100);
    composer.whole(base, std::nullopt);
    EXPECT_EQ(composer.compose(bgraPart(c.width, c.height, 1), c.rect), nullptr) << c.name;
    EXPECT_EQ(composer.latest(), base) << c.name;
  }
  PartialFrameComposer empty;
  EXPECT_EQ(empty.compose(bgraPart(16, 16, 1), {0, 0, 16, 16}), nullptr) << "no picture to draw over";
  auto unread = VideoPicture::nv12(kWidth, kHeight, std::nullopt, false);
  PartialFrameComposer unknown;
  unknown.whole(std::make_shared<const VideoPicture>(std::move(unread)), std::nullopt);
  EXPECT_EQ(unknown.compose(bgraPart(16, 16, 1), {0, 0, 16, 16}), nullptr) << "no colour matrix to convert in";
  PartialFrameComposer odd;
  odd.whole(std::make_shared<const VideoPicture>(VideoPicture::nv12(63, 47, platform::VideoColorMatrix::bt709, false)),
            std::nullopt);
  EXPECT_NE(odd.compose(bgraPart(15, 15, 1), {48, 32, 15, 15}), nullptr) << "odd sizes at the right and bottom edge";
}

// Whole BGRA pictures (JPEG frames) take parts as they are.
TEST(PartialFrameComposerTest, PlacesPartsOnBgraPictures) {
  PartialFrameComposer composer;
  composer.whole(std::make_shared<const VideoPicture>(VideoPicture::bgra(kWidth, kHeight)), std::nullopt);
  const auto composed = composer.compose(bgraPart(3, 3, 77), {5, 5, 3, 3});
  ASSERT_NE(composed, nullptr);
  EXPECT_EQ(composed->luma[(6 * kWidth + 6) * 4], 77);
  EXPECT_EQ(composed->luma[(4 * kWidth + 4) * 4], 0);
}

}  // namespace
}  // namespace quandrel
