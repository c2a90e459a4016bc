#include "engine/video/remote_frame_decoder.h"

#include <cstring>

#include "engine/video/video_pixel_conversion.h"

namespace quandrel {

std::expected<void, FrameDecodeFailure> RemoteFrameDecoder::decodeInto(const RemoteViewFrame& frame,
                                                                       std::span<const std::uint8_t> bytes,
                                                                       std::uint8_t* rows, std::size_t stride) {
  auto picture = decode(frame, bytes);
  if (!picture) return std::unexpected(picture.error());
  const auto width = static_cast<std::size_t>(frame.width);
  if (rows == nullptr || !picture->isValid() || picture->width != frame.width || picture->height != frame.height ||
      stride < width * 4) {
    return std::unexpected(FrameDecodeFailure{false});
  }
  if (picture->format == platform::VideoPicture::Format::nv12) {
    if (!VideoPixelConversion::toBgraRegion(*picture, {0, 0, picture->width, picture->height}, rows, stride)) {
      return std::unexpected(FrameDecodeFailure{false});
    }
    return {};
  }
  for (int row = 0; row < picture->height; ++row) {
    std::memcpy(rows + static_cast<std::size_t>(row) * stride,
                picture->luma.data() + static_cast<std::size_t>(row) * picture->lumaStride, width * 4);
  }
  return {};
}

}  // namespace quandrel
