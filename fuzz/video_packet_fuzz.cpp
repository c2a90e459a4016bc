// fuzz-links: quandrel_video quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes into the "QDH1" and "QDE1" packet readers and the sample
// decoder behind them. A packet that reads must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/video/h264_packet.h"
#include "engine/video/h264_sample_buffer_decoder.h"
#include "engine/video/hevc_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  const ByteSpan bytes(data, size);
  const Bytes original(bytes.begin(), bytes.end());
  try {
    if (H264Packet::decode(bytes).encoded() != original) std::abort();
  } catch (const H264PacketError&) {
  }
  try {
    if (HEVCPacket::decode(bytes).encoded() != original) std::abort();
  } catch (const H264PacketError&) {
  }
  H264SampleBufferDecoder decoder;
  for (auto codec : {RemoteViewCodec::h264, RemoteViewCodec::hevc, RemoteViewCodec::h264}) {
    try {
      decoder.decode(bytes, 1, codec);
    } catch (const H264PacketError&) {
    }
  }
  return 0;
}
