#include "engine/video/video_decode_order.h"

namespace quandrel {

bool VideoDecodeOrder::admit(const RemoteViewFrame& frame) {
  const std::uint64_t sequence = frame.sequence;
  if (sequence <= last) return false;
  const bool video = frame.codec == RemoteViewCodec::h264 || frame.codec == RemoteViewCodec::hevc;
  if (video && frame.keyFrame == false) {
    if (sequence == last + 1 && !needsKey) {
      last = sequence;
      return true;
    }
    needsKey = true;
    return false;
  }
  last = sequence;
  needsKey = false;
  return true;
}

}  // namespace quandrel
