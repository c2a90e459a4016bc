#include "engine/video/video_decode_order.h"

namespace quandrel {

bool VideoDecodeOrder::isPartial(const RemoteViewFrame& frame) {
  return frame.resolvedCodec() == RemoteViewCodec::jpeg && frame.keyFrame == false;
}

bool VideoDecodeOrder::admit(const RemoteViewFrame& frame) {
  const std::uint64_t sequence = frame.sequence;
  if (sequence <= last) return false;
  if (isPartial(frame)) {
    if (sequence != last + 1) needsKey = true;
    last = sequence;
    return true;
  }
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
