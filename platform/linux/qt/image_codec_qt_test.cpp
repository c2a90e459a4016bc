#include "platform/linux/qt/image_codec_qt.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

using PixelSize = ImageCodec::PixelSize;

constexpr std::int64_t kLimit = 32LL * 1024 * 1024;
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// A `width` by `height` gradient written by Qt in `format`.
Bytes encoded(const char* format, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 6, y * 8, 90));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) return {};
  return Bytes(bytes.begin(), bytes.end());
}

// A 1 by 1 GIF (Qt reads GIF but does not write it).
const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0, ',', 0, 0, 0,
                    0,   0,   1,   0,   1,   0,   0, 2, 2, 'D',  1, 0, ';'};

void appendLittle(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Only the headers of a 24-bit BMP that claims `width` by `height` pixels.
Bytes bmpHeader(std::uint32_t width, std::uint32_t height) {
  Bytes out = {'B', 'M'};
  appendLittle(out, 54 + width * 3 * height, 4);
  appendLittle(out, 0, 4);
  appendLittle(out, 54, 4);
  appendLittle(out, 40, 4);
  appendLittle(out, width, 4);
  appendLittle(out, height, 4);
  appendLittle(out, 1, 2);
  appendLittle(out, 24, 2);
  for (int i = 0; i < 6; ++i) appendLittle(out, 0, 4);
  out.resize(out.size() + 64, 0);
  return out;
}

TEST(ImageCodecQt, ReadsEveryCommonFormatAndWritesPng) {
  const std::vector<std::pair<const char*, Bytes>> images = {
      {"png", encoded("png", 40, 30)},   {"jpeg", encoded("jpeg", 40, 30)}, {"bmp", encoded("bmp", 40, 30)},
      {"tiff", encoded("tiff", 40, 30)}, {"webp", encoded("webp", 40, 30)},
  };
  ImageCodecQt codec;
  for (const auto& [format, bytes] : images) {
    SCOPED_TRACE(format);
    ASSERT_FALSE(bytes.empty()) << "Qt cannot write " << format << " here (scripts/setup installs the plugins)";
    EXPECT_EQ(codec.pixelSize(bytes), (PixelSize{40, 30}));
    auto image = codec.decode(bytes, kLimit);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (PixelSize{40, 30}));
    auto png = codec.encodePng(*image, kLimit);
    ASSERT_TRUE(png);
    ASSERT_GE(png->size(), sizeof kPngSignature);
    EXPECT_TRUE(std::equal(std::begin(kPngSignature), std::end(kPngSignature), png->begin()));
    EXPECT_EQ(codec.pixelSize(*png), (PixelSize{40, 30}));
  }
  EXPECT_EQ(codec.pixelSize(kGif), (PixelSize{1, 1}));
  EXPECT_NE(codec.decode(kGif, kLimit), nullptr);
}

TEST(ImageCodecQt, BytesOfNoReadableImageAreNoImage) {
  ImageCodecQt codec;
  const Bytes png = encoded("png", 8, 8);
  // A HEIC file's start: a format the installed readers do not know.
  const Bytes heic = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1'};
  const Bytes truncated(png.begin(), png.begin() + 30);
  for (const Bytes& bytes : {Bytes{}, Bytes{1, 2, 3}, heic}) {
    EXPECT_EQ(codec.pixelSize(bytes), std::nullopt);
    EXPECT_EQ(codec.decode(bytes, kLimit), nullptr);
  }
  EXPECT_EQ(codec.decode(truncated, kLimit), nullptr);
}

TEST(ImageCodecQt, SizeLimitsRefuseBeforeAndAfterDecoding) {
  ImageCodecQt codec;
  struct Case {
    const char* name;
    Bytes bytes;
    std::int64_t limit;
    bool decodes;
  };
  const Bytes small = encoded("png", 40, 30);
  const Case cases[] = {
      {"pixels exactly within the caller's limit", small, 40 * 30 * 4, true},
      {"one byte short of the pixels", small, 40 * 30 * 4 - 1, false},
      // Headers alone: refused from the header, nothing is allocated.
      {"area above 64,000,000 pixels", bmpHeader(10000, 7000), 1LL << 40, false},
      {"within the area but over the caller's limit", bmpHeader(8000, 8000), kLimit, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec.decode(c.bytes, c.limit) != nullptr, c.decodes) << c.name;
  }
  // The header's size is still reported, for the caller's own checks.
  EXPECT_EQ(codec.pixelSize(bmpHeader(10000, 7000)), (PixelSize{10000, 7000}));
}

TEST(ImageCodecQt, APngLongerThanTheLimitIsNotWritten) {
  ImageCodecQt codec;
  auto image = codec.decode(encoded("png", 64, 64), kLimit);
  ASSERT_NE(image, nullptr);
  auto png = codec.encodePng(*image, kLimit);
  ASSERT_TRUE(png);
  EXPECT_TRUE(codec.encodePng(*image, static_cast<std::int64_t>(png->size())));
  EXPECT_FALSE(codec.encodePng(*image, static_cast<std::int64_t>(png->size()) - 1));
}

TEST(ImageCodecQt, WorksOnSeveralThreadsAtOnceWithoutAnApplication) {
  ImageCodecQt codec;
  const Bytes jpeg = encoded("jpeg", 120, 90);
  std::vector<int> decoded(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < decoded.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        auto image = codec.decode(jpeg, kLimit);
        if (image && codec.encodePng(*image, kLimit)) ++decoded[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(decoded, std::vector<int>(4, 10));
}

}  // namespace
}  // namespace quandrel::platform
