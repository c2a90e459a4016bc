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

namespace quandrel {
namespace {

// The BGRA output, for a view that paints with the CPU.
class BgraComposerTest : public ::testing::Test {
protected:
  // An NV12 picture of one grey with a `side` x `side` square of `inner`
  // at (x, y).
  static std::shared_ptr<const VideoPicture> squareOn(std::uint8_t outer, int x, int y, int side, std::uint8_t inner) {
    auto picture = VideoPicture::nv12(kWidth, kHeight, platform::VideoColorMatrix::bt709, true);
    std::fill(picture.luma.begin(), picture.luma.end(), outer);
    for (int row = y; row < y + side; ++row) {
      std::fill_n(picture.luma.begin() + row * static_cast<std::ptrdiff_t>(picture.lumaStride) + x, side, inner);
    }
    return std::make_shared<const VideoPicture>(std::move(picture));
  }
  // The blue byte at (x, y): in full range a grey's luma, give or take one.
  static int blueAt(const VideoPicture& picture, int x, int y) {
    return picture.luma[static_cast<std::size_t>(y) * picture.lumaStride + static_cast<std::size_t>(x) * 4];
  }
  static void expectGrey(const VideoPicture& picture, int x, int y, int grey, const char* what) {
    EXPECT_NEAR(blueAt(picture, x, y), grey, 1) << what << " at " << x << "," << y;
  }

  PartialFrameComposer composer{VideoPicture::Format::bgra};
};

// Whole NV12 pictures come out converted; the next one is converted again
// only where it differs, found by comparing the two, and the change is told.
TEST_F(BgraComposerTest, ConvertsWholePicturesOnlyWhereTheyChanged) {
  const auto first = composer.whole(squareOn(50, 8, 8, 8, 200), std::nullopt);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->format, VideoPicture::Format::bgra);
  EXPECT_EQ(first->luma[3], 255) << "opaque";
  expectGrey(*first, 10, 10, 200, "the square");
  EXPECT_EQ(composer.latestChange(), std::nullopt) << "nothing to compare the first picture with";

  const auto second = composer.whole(squareOn(50, 40, 24, 8, 120), std::nullopt);
  expectGrey(*second, 10, 10, 50, "where the square left");
  expectGrey(*second, 42, 26, 120, "where it went");
  ASSERT_TRUE(composer.latestChange());
  EXPECT_TRUE(containsRect(*composer.latestChange(), {8, 8, 40, 24})) << "both places";
  EXPECT_FALSE(containsRect(*composer.latestChange(), {0, 0, kWidth, kHeight})) << "not the whole picture";
  expectGrey(*first, 10, 10, 200, "a picture handed on is never written again");

  EXPECT_EQ(composer.whole(squareOn(50, 40, 24, 8, 120), std::nullopt), second) << "the same picture again";
  EXPECT_EQ(composer.latestChange(), (PictureRect{}));
}

// Where the sender tells what changed, nothing is compared: what lies
// outside the told rectangle is not converted again.
TEST_F(BgraComposerTest, AToldChangeIsTakenWithoutComparing) {
  composer.whole(squareOn(50, 8, 8, 8, 200), std::nullopt);
  const auto told = composer.whole(squareOn(60, 8, 8, 8, 100), PictureRect{0, 0, 32, 24});
  expectGrey(*told, 10, 10, 100, "inside the told change");
  expectGrey(*told, 50, 40, 50, "outside it, as it was");
  EXPECT_EQ(composer.latestChange(), (PictureRect{0, 0, 32, 24}));
}

// Parts are written as they come; the next whole picture replaces them even
// where it did not change since the whole picture before them.
TEST_F(BgraComposerTest, PartsGoInPlaceAndTheNextWholePictureReplacesThem) {
  composer.whole(squareOn(50, 8, 8, 8, 200), std::nullopt);
  const auto part = composer.compose(bgraPart(6, 4, 99), {33, 21, 6, 4});
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(blueAt(*part, 33, 21), 99) << "any place, odd ones too";
  EXPECT_EQ(blueAt(*part, 38, 24), 99);
  expectGrey(*part, 39, 24, 50, "beside the part");
  EXPECT_EQ(composer.latestChange(), (PictureRect{33, 21, 6, 4}));
  const auto again = composer.whole(squareOn(50, 8, 8, 8, 200), std::nullopt);
  expectGrey(*again, 34, 22, 50, "the part's place shows the whole picture");
  EXPECT_TRUE(containsRect(*composer.latestChange(), {33, 21, 6, 4}));
}

// A part whose pixels cannot be written leaves the latest picture as it was,
// and the buffer it began in is never taken for the picture it showed before.
TEST_F(BgraComposerTest, APartThatCannotBeWrittenChangesNothing) {
  composer.whole(squareOn(50, 8, 8, 8, 200), std::nullopt);
  // Two parts, so that a buffer comes back to the pool knowing its picture.
  ASSERT_NE(composer.compose(bgraPart(2, 2, 30), {40, 30, 2, 2}), nullptr);
  ASSERT_NE(composer.compose(bgraPart(2, 2, 30), {44, 30, 2, 2}), nullptr);
  const auto latest = composer.latest();
  EXPECT_EQ(composer.compose({0, 0, 16, 16},
                             [](std::uint8_t* rows, std::size_t) {
                               rows[0] = 7;
                               return false;
                             }),
            nullptr);
  EXPECT_EQ(composer.latest(), latest);
  EXPECT_EQ(composer.latestChange(), (PictureRect{44, 30, 2, 2}));
  const auto next = composer.compose(bgraPart(2, 2, 30), {60, 40, 2, 2});
  ASSERT_NE(next, nullptr);
  expectGrey(*next, 0, 0, 50, "the failed part left no trace");
  EXPECT_EQ(blueAt(*next, 60, 40), 30);
}

// A picture that cannot be converted (no colour matrix) is handed on as it
// came, for the view to convert or refuse.
TEST_F(BgraComposerTest, APictureWithoutColourMatrixIsHandedOnAsItIs) {
  auto unread = std::make_shared<const VideoPicture>(VideoPicture::nv12(kWidth, kHeight, std::nullopt, false));
  EXPECT_EQ(composer.whole(unread, std::nullopt), unread);
  const auto jpeg = std::make_shared<const VideoPicture>(bgraPart(kWidth, kHeight, 9));
  EXPECT_EQ(composer.whole(jpeg, std::nullopt), jpeg) << "a BGRA picture needs no conversion";
}

}  // namespace
}  // namespace quandrel
