#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/video/h264_packet_error.h"
#include "runtime/bytes.h"

namespace quandrel {

// One encoded HEVC frame as it travels ("QDE1"): the H.264 packet's shape
// with three parameter sets (VPS, SPS, PPS, carried in order and never
// parsed). Big-endian layout: magic (4), key-frame byte (1 or 0), three
// 16-bit parameter-set lengths, 32-bit sample length, the parameter sets,
// the access unit. A key frame carries all three (each at least 1 byte), any
// other frame none; the sample is at least 1 byte; a packet is at most
// kMaximumBytes on writing and reading. Failures throw H264PacketError
// {malformed}.
struct HEVCPacket {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'D', 'E', '1'};
  static constexpr std::size_t kHeaderBytes = 15;
  static constexpr std::size_t kMaximumBytes = 8000000;
  static constexpr std::size_t kMaximumSampleBytes = kMaximumBytes - 32;
  static constexpr std::size_t kParameterSetCount = 3;

  bool keyFrame = false;
  std::vector<Bytes> parameterSets;  // exactly three on a key frame, else none
  Bytes sample;

  Bytes encoded() const;
  static HEVCPacket decode(ByteSpan bytes);

  friend bool operator==(const HEVCPacket&, const HEVCPacket&) = default;
};

}  // namespace quandrel
