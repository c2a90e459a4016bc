#include "engine/video/h264_sample_buffer_decoder.h"

#include <limits>

#include "engine/video/h264_packet.h"
#include "engine/video/hevc_packet.h"

namespace quandrel {

VideoSample H264SampleBufferDecoder::decode(ByteSpan bytes, std::uint64_t sequence, RemoteViewCodec codec) {
  VideoSample sample;
  std::optional<VideoFormat> keyFormat;
  if (codec == RemoteViewCodec::hevc) {
    HEVCPacket packet = HEVCPacket::decode(bytes);
    sample.keyFrame = packet.keyFrame;
    sample.accessUnit = std::move(packet.sample);
    if (packet.keyFrame) keyFormat = VideoFormat{platform::VideoCodecKind::hevc, std::move(packet.parameterSets)};
  } else {
    H264Packet packet = H264Packet::decode(bytes);
    sample.keyFrame = packet.keyFrame;
    sample.accessUnit = std::move(packet.sample);
    if (packet.keyFrame) {
      keyFormat = VideoFormat{platform::VideoCodecKind::h264, {std::move(packet.sps), std::move(packet.pps)}};
    }
  }
  if (keyFormat) format_ = std::move(keyFormat);
  if (!format_) throw H264PacketError(H264PacketError::Kind::missingParameterSets);
  sample.format = *format_;
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  sample.presentationValue = static_cast<std::int64_t>(std::min(sequence, kLargest));
  return sample;
}

}  // namespace quandrel
