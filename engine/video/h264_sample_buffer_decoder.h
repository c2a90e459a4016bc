#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/remote_view_codec.h"
#include "engine/video/h264_packet_error.h"
#include "platform/video_encoder.h"
#include "runtime/bytes.h"

namespace quandrel {

// The stream format a decoder starts from: the codec and the parameter sets
// of the last key frame (H.264: SPS, PPS; HEVC: VPS, SPS, PPS).
struct VideoFormat {
  platform::VideoCodecKind codec = platform::VideoCodecKind::h264;
  std::vector<Bytes> parameterSets;
  friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

// One received frame made ready for a video decoder.
struct VideoSample {
  VideoFormat format;  // the format in force for this frame
  bool keyFrame = false;
  Bytes accessUnit;    // length-prefixed NAL units
  // Presentation time `presentationValue` / kTimescale seconds: the frame's
  // sequence number, clamped to the largest signed 64-bit value.
  std::int64_t presentationValue = 0;
  static constexpr std::int32_t kTimescale = 120;
  friend bool operator==(const VideoSample&, const VideoSample&) = default;
};

// Turns a received "QDH1" or "QDE1" packet into a VideoSample, remembering
// the format of the last key frame so later delta frames can be decoded.
// Not thread-safe: its one owner calls it from one queue.
class H264SampleBufferDecoder {
public:
  // Parses `bytes` as HEVC for `codec` hevc and as H.264 for every other
  // codec. A key frame replaces the remembered format. Throws
  // H264PacketError: malformed for a broken packet (nothing changes),
  // missingParameterSets for a delta frame before any key frame.
  VideoSample decode(ByteSpan bytes, std::uint64_t sequence, RemoteViewCodec codec);

  // Forgets the format: the next frame must be a key frame.
  void reset() { format_.reset(); }

  const std::optional<VideoFormat>& format() const { return format_; }

private:
  std::optional<VideoFormat> format_;
};

}  // namespace quandrel
