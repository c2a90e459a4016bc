#include "engine/video/video_color_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "engine/video/video_pixel_conversion.h"

namespace quandrel {
namespace {

using platform::VideoColorMatrix;
using platform::VideoPicture;

void expectRow(const VideoColorConversion::Row& row, VideoColorConversion::Row expected, const char* name) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(row[i], expected[i], 1e-4) << name << "[" << i << "]";
}

TEST(VideoColorConversionTest, RowsMatchTheReferenceValues) {
  const auto bt709 = VideoColorConversion::make(VideoColorMatrix::bt709, false);
  ASSERT_TRUE(bt709);
  expectRow(bt709->red, {1.16438f, 0, 1.79274f, -0.97295f}, "709 red");
  expectRow(bt709->green, {1.16438f, -0.21325f, -0.53291f, 0.30148f}, "709 green");
  expectRow(bt709->blue, {1.16438f, 2.1124f, 0, -1.1334f}, "709 blue");
  const auto bt601 = VideoColorConversion::make(VideoColorMatrix::bt601, true);
  ASSERT_TRUE(bt601);
  expectRow(bt601->red, {1, 0, 1.402f, -0.70375f}, "601 red");
  expectRow(bt601->green, {1, -0.34414f, -0.71414f, 0.53121f}, "601 green");
  expectRow(bt601->blue, {1, 1.772f, 0, -0.88947f}, "601 blue");
  EXPECT_EQ(bt601->packed()[4], bt601->green[0]);
}

TEST(VideoColorConversionTest, OnlyNv12PicturesWithAMatrixHaveOne) {
  EXPECT_FALSE(VideoColorConversion::make(std::nullopt, false));
  EXPECT_FALSE(VideoColorConversion::forPicture(VideoPicture::nv12(4, 4, std::nullopt, false)));
  EXPECT_FALSE(VideoColorConversion::forPicture(VideoPicture::bgra(4, 4)));
  const auto full = VideoColorConversion::forPicture(VideoPicture::nv12(4, 4, VideoColorMatrix::bt2020, true));
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, *VideoColorConversion::make(VideoColorMatrix::bt2020, true));
}

VideoPicture solid(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  VideoPicture picture = VideoPicture::bgra(width, height);
  for (std::size_t i = 0; i < picture.luma.size(); i += 4) {
    picture.luma[i] = b, picture.luma[i + 1] = g, picture.luma[i + 2] = r, picture.luma[i + 3] = 255;
  }
  return picture;
}

TEST(VideoPixelConversionTest, KnownColoursGiveReferenceSamples) {
  // BT.709 video range references (rounded): Y, Cb, Cr.
  const struct {
    const char* name;
    std::uint8_t b, g, r;
    int y, cb, cr;
  } cases[] = {
      {"white", 255, 255, 255, 235, 128, 128},
      {"black", 0, 0, 0, 16, 128, 128},
      {"red", 0, 0, 255, 63, 102, 240},
      {"green", 0, 255, 0, 173, 42, 26},
      {"blue", 255, 0, 0, 32, 240, 118},
  };
  for (const auto& c : cases) {
    const auto nv12 = VideoPixelConversion::toNv12(solid(4, 2, c.b, c.g, c.r), VideoColorMatrix::bt709, false);
    ASSERT_TRUE(nv12);
    EXPECT_NEAR(nv12->luma[5], c.y, 1) << c.name;
    EXPECT_NEAR(nv12->chroma[2], c.cb, 1) << c.name;
    EXPECT_NEAR(nv12->chroma[3], c.cr, 1) << c.name;
  }
}

TEST(VideoPixelConversionTest, RoundTripStaysWithinTolerance) {
  for (bool fullRange : {false, true}) {
    for (auto matrix : {VideoColorMatrix::bt601, VideoColorMatrix::bt709, VideoColorMatrix::bt2020}) {
      // 2 × 2 blocks of one colour survive (chroma is shared per block); odd
      // sizes exercise the repeated edge.
      VideoPicture picture = VideoPicture::bgra(7, 5);
      picture.captureTime = 3.5;
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
          std::uint8_t* p = &picture.luma[y * picture.lumaStride + 4 * x];
          const int block = (y / 2) * 4 + x / 2;
          p[0] = static_cast<std::uint8_t>(block * 37), p[1] = static_cast<std::uint8_t>(255 - block * 21);
          p[2] = static_cast<std::uint8_t>(block * 53 % 256), p[3] = 255;
        }
      }
      const auto nv12 = VideoPixelConversion::toNv12(picture, matrix, fullRange);
      ASSERT_TRUE(nv12 && nv12->isValid());
      const auto back = VideoPixelConversion::toBgra(*nv12);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->captureTime, 3.5);
      int worst = 0;
      for (std::size_t i = 0; i < picture.luma.size(); ++i) {
        worst = std::max(worst, std::abs(int(picture.luma[i]) - int(back->luma[i])));
      }
      EXPECT_LE(worst, fullRange ? 3 : 4) << "matrix " << static_cast<int>(matrix) << " full " << fullRange;
    }
  }
}

TEST(VideoPixelConversionTest, RefusesPicturesOfTheWrongFormatOrWithoutAMatrix) {
  EXPECT_FALSE(VideoPixelConversion::toNv12(VideoPicture::nv12(4, 4, VideoColorMatrix::bt709, false),
                                            VideoColorMatrix::bt709, false));
  EXPECT_FALSE(VideoPixelConversion::toBgra(VideoPicture::nv12(4, 4, std::nullopt, false)));
  VideoPicture shortPlane = VideoPicture::bgra(4, 4);
  shortPlane.luma.resize(10);
  EXPECT_FALSE(VideoPixelConversion::toNv12(shortPlane, VideoColorMatrix::bt709, false));
}

// Pictures with rows padded past their width, so strides are honoured.
VideoPicture paddedNv12(int width, int height) {
  VideoPicture picture = VideoPicture::nv12(width, height, VideoColorMatrix::bt709, false);
  picture.lumaStride += 8;
  picture.chromaStride += 8;
  picture.luma.assign(picture.lumaStride * height, 0);
  picture.chroma.assign(picture.chromaStride * ((height + 1) / 2), 128);
  for (std::size_t i = 0; i < picture.luma.size(); ++i) picture.luma[i] = static_cast<std::uint8_t>(16 + i % 200);
  return picture;
}

TEST(VideoPixelConversionTest, TheChangedRegionBoundsEveryDifferingSampleInWholeChromaBlocks) {
  using Region = VideoPixelConversion::Region;
  struct Case {
    const char* name;
    int width, height;
    std::function<void(VideoPicture&)> change;
    std::optional<Region> expected;
  };
  const auto lumaAt = [](int x, int y) { return [x, y](VideoPicture& p) { p.luma[y * p.lumaStride + x] ^= 0x40; }; };
  const std::vector<Case> cases{
      {"nothing changed", 64, 48, [](VideoPicture&) {}, std::nullopt},
      {"one luma sample", 64, 48, lumaAt(5, 3), Region{4, 2, 2, 2}},
      {"one chroma pair", 64, 48, [](VideoPicture& p) { p.chroma[7 * p.chromaStride + 21] = 90; },
       Region{20, 14, 2, 2}},
      {"two changes far apart", 64, 48,
       [&](VideoPicture& p) {
         lumaAt(10, 40)(p);
         lumaAt(51, 7)(p);
       },
       Region{10, 6, 42, 36}},
      {"the last pixel of an odd size", 7, 5, lumaAt(6, 4), Region{6, 4, 1, 1}},
      {"padding only", 64, 48, [](VideoPicture& p) { p.luma[p.lumaStride - 1] ^= 1; }, std::nullopt},
      {"another matrix", 64, 48, [](VideoPicture& p) { p.matrix = VideoColorMatrix::bt601; }, Region{0, 0, 64, 48}},
      {"another size", 64, 48, [](VideoPicture& p) { p = VideoPicture::nv12(64, 50, VideoColorMatrix::bt709, false); },
       Region{0, 0, 64, 50}},
  };
  for (const auto& c : cases) {
    const VideoPicture previous = paddedNv12(c.width, c.height);
    VideoPicture next = previous;
    c.change(next);
    EXPECT_EQ(VideoPixelConversion::changedRegion(previous, next), c.expected) << c.name;
  }
}

TEST(VideoPixelConversionTest, ConvertingTheChangedRegionGivesTheWholeConversion) {
  const VideoPicture previous = paddedNv12(37, 21);
  VideoPicture next = previous;
  for (int y = 6; y < 13; ++y) {
    for (int x = 9; x < 30; ++x) next.luma[y * next.lumaStride + x] = static_cast<std::uint8_t>(x * 7 + y);
  }
  next.chroma[5 * next.chromaStride + 14] = 60;
  next.chroma[5 * next.chromaStride + 15] = 200;
  auto bgra = VideoPixelConversion::toBgra(previous);
  const auto expected = VideoPixelConversion::toBgra(next);
  const auto region = VideoPixelConversion::changedRegion(previous, next);
  ASSERT_TRUE(bgra && expected && region);
  ASSERT_TRUE(VideoPixelConversion::toBgraRegion(next, *region, bgra->luma.data(), bgra->lumaStride));
  EXPECT_EQ(bgra->luma, expected->luma);

  // Regions that leave the picture or split a chroma block are refused.
  for (const auto bad : {VideoPixelConversion::Region{1, 0, 4, 4}, VideoPixelConversion::Region{30, 0, 8, 4},
                         VideoPixelConversion::Region{0, 20, 4, 2}, VideoPixelConversion::Region{0, 0, 0, 4}}) {
    EXPECT_FALSE(VideoPixelConversion::toBgraRegion(next, bad, bgra->luma.data(), bgra->lumaStride));
  }
}

// A BGRA picture of noise-like colours (every sample differs from its
// neighbours), `seed` changing all of them.
VideoPicture noise(int width, int height, int seed) {
  VideoPicture picture = VideoPicture::bgra(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.luma.data() + y * picture.lumaStride + 4 * x;
      p[0] = static_cast<std::uint8_t>(x * 37 + y * 11 + seed);
      p[1] = static_cast<std::uint8_t>(x * 5 + y * 53 + seed * 3);
      p[2] = static_cast<std::uint8_t>(x * y + seed * 7);
      p[3] = 255;
    }
  }
  return picture;
}

// A kept NV12 picture of an old screen, brought up to a new one by
// converting only a region, equals the whole conversion of a screen that
// changed only there, whatever the region's alignment and wherever it lies.
TEST(VideoPixelConversionTest, ConvertingARegionIntoAKeptPictureGivesTheWholeConversion) {
  using Region = VideoPixelConversion::Region;
  const struct {
    const char* name;
    int width, height;
    Region region;
  } cases[] = {
      {"aligned inside", 40, 24, {8, 6, 10, 4}},
      {"odd corner and odd size", 40, 24, {7, 5, 9, 3}},
      {"one pixel", 40, 24, {13, 9, 1, 1}},
      {"right and bottom edges of an odd picture", 37, 21, {30, 16, 7, 5}},
      {"left and top edges", 37, 21, {0, 0, 3, 2}},
      {"the whole picture", 37, 21, {0, 0, 37, 21}},
      {"a single odd bottom row", 36, 21, {4, 20, 8, 1}},
  };
  for (const auto& c : cases) {
    const VideoPicture before = noise(c.width, c.height, 1);
    const VideoPicture fresh = noise(c.width, c.height, 2);
    // The new screen: the old one with the region (widened to whole chroma
    // blocks, as a change report's rectangle is read) taken from `fresh`.
    VideoPicture after = before;
    const int left = c.region.x & ~1, top = c.region.y & ~1;
    const int right = std::min(c.width, (c.region.x + c.region.width + 1) & ~1);
    const int bottom = std::min(c.height, (c.region.y + c.region.height + 1) & ~1);
    for (int y = top; y < bottom; ++y) {
      std::copy_n(fresh.luma.data() + y * fresh.lumaStride + 4 * left, 4 * (right - left),
                  after.luma.data() + y * after.lumaStride + 4 * left);
    }
    auto kept = VideoPixelConversion::toNv12(before, VideoColorMatrix::bt709, false);
    const auto expected = VideoPixelConversion::toNv12(after, VideoColorMatrix::bt709, false);
    ASSERT_TRUE(kept && expected);
    ASSERT_TRUE(
        VideoPixelConversion::toNv12Region(after.luma.data(), after.lumaStride, c.width, c.height, c.region, *kept))
        << c.name;
    EXPECT_EQ(kept->luma, expected->luma) << c.name;
    EXPECT_EQ(kept->chroma, expected->chroma) << c.name;
  }
}

TEST(VideoPixelConversionTest, RegionsOutsideThePictureOrIntoAnotherPictureAreRefused) {
  const VideoPicture bgra = noise(20, 10, 0);
  auto kept = *VideoPixelConversion::toNv12(bgra, VideoColorMatrix::bt601, true);
  const auto untouched = kept;
  using Region = VideoPixelConversion::Region;
  for (const auto bad : {Region{-1, 0, 4, 4}, Region{18, 0, 3, 4}, Region{0, 8, 4, 3}, Region{0, 0, 0, 4}}) {
    EXPECT_FALSE(VideoPixelConversion::toNv12Region(bgra.luma.data(), bgra.lumaStride, 20, 10, bad, kept));
  }
  EXPECT_FALSE(VideoPixelConversion::toNv12Region(bgra.luma.data(), bgra.lumaStride, 18, 10, {0, 0, 4, 4}, kept))
      << "a kept picture of another size";
  auto untagged = kept;
  untagged.matrix.reset();
  EXPECT_FALSE(VideoPixelConversion::toNv12Region(bgra.luma.data(), bgra.lumaStride, 20, 10, {0, 0, 4, 4}, untagged));
  EXPECT_EQ(kept, untouched);
}

// A picture of one part, converted into place, gives what converting the
// whole screen with that part in it gives there; parts that would split a
// chroma block or leave the picture are refused.
TEST(VideoPixelConversionTest, APartConvertedIntoPlaceGivesTheWholeConversion) {
  const struct {
    const char* name;
    int width, height;
    int x, y, partWidth, partHeight;
    bool fits;
  } cases[] = {
      {"inside", 40, 24, 8, 6, 10, 4, true},
      {"odd size at the right and bottom edges", 37, 21, 30, 16, 7, 5, true},
      {"the whole picture", 37, 21, 0, 0, 37, 21, true},
      {"odd left", 40, 24, 7, 6, 10, 4, false},
      {"odd top", 40, 24, 8, 5, 10, 4, false},
      {"odd width inside", 40, 24, 8, 6, 9, 4, false},
      {"odd height inside", 40, 24, 8, 6, 10, 3, false},
      {"past the right edge", 40, 24, 32, 6, 10, 4, false},
  };
  for (const auto& c : cases) {
    const VideoPicture before = noise(c.width, c.height, 1);
    const VideoPicture part = noise(c.partWidth, c.partHeight, 2);
    auto kept = *VideoPixelConversion::toNv12(before, VideoColorMatrix::bt709, false);
    const auto untouched = kept;
    EXPECT_EQ(VideoPixelConversion::toNv12Into(part, kept, c.x, c.y), c.fits) << c.name;
    if (!c.fits) {
      EXPECT_EQ(kept, untouched) << c.name;
      continue;
    }
    VideoPicture after = before;
    for (int y = 0; y < c.partHeight; ++y) {
      std::copy_n(part.luma.data() + y * part.lumaStride, 4 * c.partWidth,
                  after.luma.data() + (c.y + y) * after.lumaStride + 4 * c.x);
    }
    const auto expected = VideoPixelConversion::toNv12(after, VideoColorMatrix::bt709, false);
    EXPECT_EQ(kept.luma, expected->luma) << c.name;
    EXPECT_EQ(kept.chroma, expected->chroma) << c.name;
  }
}

}  // namespace
}  // namespace quandrel
