#include "platform/linux/ffmpeg/jpeg_codec_turbojpeg.h"

#include <climits>
#include <memory>

#include <turbojpeg.h>

namespace quandrel::platform {

namespace {

struct HandleFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

// The fast inverse transform and upsampling: live screen pictures are
// decoded at up to a frame rate's pace, where the accurate ones cost more
// than they show.
#ifdef TJFLAG_LIMITSCANS
constexpr int kDecodeFlags = TJFLAG_LIMITSCANS | TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;
#else
constexpr int kDecodeFlags = TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;
#endif

// One decompressor and one compressor per thread, made on first use and
// kept until the thread ends: making one costs more than decoding a small
// picture. A handle keeps no state of a call that matters to the next.
void* decompressor() {
  thread_local Handle handle(tjInitDecompress());
  return handle.get();
}

void* compressor() {
  thread_local Handle handle(tjInitCompress());
  return handle.get();
}

}  // namespace

std::optional<JpegCodec::PixelSize> JpegCodecTurbojpeg::readHeader(std::span<const std::uint8_t> jpeg) {
  if (jpeg.empty() || jpeg.size() > ULONG_MAX) return std::nullopt;
  void* handle = decompressor();
  if (handle == nullptr) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                          &colorspace) != 0) {
    return std::nullopt;
  }
  if (width < 1 || height < 1) return std::nullopt;
  return PixelSize{width, height};
}

std::expected<std::vector<std::uint8_t>, PlatformError> JpegCodecTurbojpeg::encode(const VideoPicture& picture,
                                                                                   int quality) {
  if (picture.format != VideoPicture::Format::bgra || !picture.isValid() || quality < 1 || quality > 100 ||
      picture.lumaStride > INT_MAX) {
    return std::unexpected(PlatformError::failed("not a BGRA picture JPEG can take"));
  }
  void* handle = compressor();
  if (handle == nullptr) return std::unexpected(PlatformError::failed("no JPEG encoder"));
  unsigned char* out = nullptr;
  unsigned long length = 0;
  const int status = tjCompress2(handle, picture.luma.data(), picture.width, static_cast<int>(picture.lumaStride),
                                 picture.height, TJPF_BGRA, &out, &length, TJSAMP_420, quality, TJFLAG_FASTDCT);
  std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
  if (status != 0 || out == nullptr) return std::unexpected(PlatformError::failed("JPEG encoding failed"));
  return std::vector<std::uint8_t>(out, out + length);
}

std::expected<VideoPicture, PlatformError> JpegCodecTurbojpeg::decode(std::span<const std::uint8_t> jpeg,
                                                                      PixelSize maximum) {
  const auto size = readHeader(jpeg);
  if (!size) return std::unexpected(PlatformError::failed("no JPEG header"));
  if (size->width > maximum.width || size->height > maximum.height || size->width > VideoPicture::kMaximumSide ||
      size->height > VideoPicture::kMaximumSide) {
    return std::unexpected(PlatformError::failed("JPEG larger than allowed"));
  }
  void* handle = decompressor();
  if (handle == nullptr) return std::unexpected(PlatformError::failed("no JPEG decoder"));
  VideoPicture picture = VideoPicture::bgra(size->width, size->height);
  if (tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), picture.luma.data(), size->width,
                    static_cast<int>(picture.lumaStride), size->height, TJPF_BGRA, kDecodeFlags) != 0) {
    if (tjGetErrorCode(handle) == TJERR_FATAL) {
      return std::unexpected(PlatformError::failed("JPEG decoding failed"));
    }
  }
  return picture;
}

}  // namespace quandrel::platform
