#include "engine/video/video_color_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace quandrel
