#include "engine/video/capture_encoders.h"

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

}  // namespace quandrel
