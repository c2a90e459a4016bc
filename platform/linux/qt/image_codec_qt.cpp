#include "platform/linux/qt/image_codec_qt.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace quandrel::platform {

namespace {

constexpr std::int64_t kBytesPerPixel = 4;
constexpr std::int64_t kMebibyte = 1024 * 1024;

class ImageQt final : public ImageCodec::Image {
public:
  explicit ImageQt(QImage image) : image_(std::move(image)) {}
  ImageCodec::PixelSize size() const override { return {image_.width(), image_.height()}; }
  const QImage& image() const { return image_; }

private:
  QImage image_;
};

// Whether a `size` image may be decoded into at most `maximumBytes`.
bool withinBounds(ImageCodec::PixelSize size, std::int64_t maximumBytes) {
  if (size.width < 1 || size.height < 1) return false;
  if (size.width > ImageCodecQt::kMaximumPixels / size.height) return false;
  return size.width * size.height <= maximumBytes / kBytesPerPixel;
}

// Reads `encoded` in place (the bytes are not copied; they outlive the
// reader).
class Reader {
public:
  explicit Reader(ByteSpan encoded)
      : bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(encoded.data()),
                                       static_cast<qsizetype>(encoded.size()))),
        buffer_(&bytes_) {
    buffer_.open(QIODevice::ReadOnly);
    reader_.setDevice(&buffer_);
  }
  QImageReader& get() { return reader_; }

private:
  QByteArray bytes_;
  QBuffer buffer_;
  QImageReader reader_;
};

std::optional<ImageCodec::PixelSize> headerSize(QImageReader& reader) {
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  return ImageCodec::PixelSize{size.width(), size.height()};
}

}  // namespace

std::optional<ImageCodec::PixelSize> ImageCodecQt::pixelSize(ByteSpan encoded) {
  if (encoded.empty() || static_cast<std::int64_t>(encoded.size()) > kMaximumEncodedBytes) return std::nullopt;
  Reader reader(encoded);
  return headerSize(reader.get());
}

std::unique_ptr<ImageCodec::Image> ImageCodecQt::decode(ByteSpan encoded, std::int64_t maximumBytes) {
  if (encoded.empty() || static_cast<std::int64_t>(encoded.size()) > kMaximumEncodedBytes) return nullptr;
  Reader reader(encoded);
  const auto size = headerSize(reader.get());
  if (!size || !withinBounds(*size, maximumBytes)) return nullptr;
  // The reader refuses to allocate more than this (whole mebibytes, at
  // least one): a header that understated the size cannot make it.
  const std::int64_t limit = std::clamp<std::int64_t>((maximumBytes + kMebibyte - 1) / kMebibyte, 1, 1 << 20);
  reader.get().setAllocationLimit(static_cast<int>(limit));
  QImage image;
  if (!reader.get().read(&image) || image.isNull()) return nullptr;
  if (!withinBounds({image.width(), image.height()}, maximumBytes)) return nullptr;
  return std::make_unique<ImageQt>(std::move(image));
}

std::optional<Bytes> ImageCodecQt::encodePng(const Image& image, std::int64_t maximumBytes) {
  const auto* ours = dynamic_cast<const ImageQt*>(&image);
  if (ours == nullptr) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(ours->image())) return std::nullopt;
  const auto length = static_cast<std::int64_t>(png.size());
  if (length > std::min(maximumBytes, kMaximumPngBytes)) return std::nullopt;
  return Bytes(png.begin(), png.end());
}

}  // namespace quandrel::platform
