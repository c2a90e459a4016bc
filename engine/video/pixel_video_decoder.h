#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/remote_view_frame.h"
#include "engine/video/h264_sample_buffer_decoder.h"
#include "platform/platform_error.h"
#include "platform/video_decoder.h"
#include "runtime/bytes.h"

namespace quandrel {

// Decodes received H.264 and HEVC frames into pictures for the renderer. It
// keeps one platform decoder (the "session") for as long as the stream's
// format stays the same, and makes a new one when a key frame brings other
// parameter sets (a new size, say) or another codec. Pictures come back as
// NV12 tagged with their matrix when the stream names one the renderer can
// convert (VideoColorConversion), as BGRA otherwise. JPEG frames never come
// here.
//
// Frames come from peers: a decoded picture whose size differs from the
// frame header's is refused, so a header cannot understate what a stream
// makes the renderer draw. Not thread-safe: only the renderer's decode queue
// calls it.
class PixelVideoDecoder {
public:
  using DecoderFactory = std::function<platform::Created<platform::VideoDecoder>(platform::VideoCodecKind)>;

  explicit PixelVideoDecoder(DecoderFactory factory) : factory_(std::move(factory)) {}

  // Decodes one frame's packet. Throws H264PacketError (malformed,
  // missingParameterSets from the packet layer; formatDescription when no
  // decoder could be made for the format, retried at the next frame;
  // sampleBuffer when the decoder gave no picture) or
  // Error<RemoteViewError>{invalidFrame} when the picture's size differs
  // from `frame`'s.
  platform::VideoPicture decode(ByteSpan bytes, const RemoteViewFrame& frame);

  // A new view session: the next frame must be a key frame.
  void reset() { packets_.reset(); }

  // Whether a decoder is open (for the renderer's diagnostics and tests).
  bool hasSession() const { return session_ != nullptr; }

private:
  DecoderFactory factory_;
  H264SampleBufferDecoder packets_;
  std::unique_ptr<platform::VideoDecoder> session_;
  std::optional<VideoFormat> format_;  // the format `session_` was made for
};

}  // namespace quandrel
