#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/video/h264_packet_error.h"
#include "runtime/bytes.h"

namespace quandrel {

// One encoded H.264 frame as it travels ("QDH1"). Big-endian layout: magic
// (4), key-frame byte (1 or 0), SPS length (2), PPS length (2), sample
// length (4), then the bare SPS and PPS NAL units and the access unit (NAL
// units each preceded by a 4-byte big-endian length). A key frame carries
// both parameter sets (each at least 1 byte), any other frame neither; the
// sample is at least 1 byte. Plain value; failures throw H264PacketError
// {malformed} and use nothing of the bytes.
struct H264Packet {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'D', 'H', '1'};
  static constexpr std::size_t kHeaderBytes = 13;
  static constexpr std::size_t kMaximumSampleBytes = 8000000;
  static constexpr std::size_t kMaximumParameterSetBytes = 65535;

  bool keyFrame = false;
  Bytes sps;
  Bytes pps;
  Bytes sample;

  // The packet bytes; malformed for a sample outside 1...8000000 bytes, a
  // parameter set over 65535 bytes, or parameter sets that do not match the
  // key-frame flag.
  Bytes encoded() const;
  // Reads packet bytes into independent copies; malformed unless the bytes
  // follow the layout exactly (no trailing bytes) and the rules hold. Sets no
  // upper bound of its own: the frame record already bounds the bytes.
  static H264Packet decode(ByteSpan bytes);

  friend bool operator==(const H264Packet&, const H264Packet&) = default;
};

}  // namespace quandrel
