#include "engine/video/capture_encoders.h"

#include <cstring>

#include "runtime/json.h"

namespace quandrel {

std::string encoderKey(RemoteViewCodec codec, std::int64_t width, std::int64_t height, std::int64_t framesPerSecond,
                       std::int64_t bitrate) {
  std::string key(json::enumToString(codec));
  for (auto value : {width, height, framesPerSecond, bitrate}) {
    key += ':';
    key += std::to_string(value);
  }
  return key;
}

platform::VideoPicture videoPictureOf(const platform::ScreenFrame& frame) {
  if (!frame.isValid() || frame.width > platform::VideoPicture::kMaximumSide ||
      frame.height > platform::VideoPicture::kMaximumSide) {
    return {};
  }
  auto picture = platform::VideoPicture::bgra(static_cast<int>(frame.width), static_cast<int>(frame.height));
  const auto row = static_cast<std::size_t>(frame.width * 4);
  for (std::int64_t y = 0; y < frame.height; ++y) {
    std::memcpy(picture.luma.data() + static_cast<std::size_t>(y) * row, frame.pixels->data() + y * frame.stride, row);
  }
  picture.captureTime = frame.captureUptime;
  return picture;
}

}  // namespace quandrel
