#include "engine/video/hevc_packet.h"

#include <algorithm>

namespace quandrel {

namespace {

[[noreturn]] void malformed() { throw H264PacketError(H264PacketError::Kind::malformed); }

}  // namespace

Bytes HEVCPacket::encoded() const {
  if (sample.empty() || sample.size() > kMaximumSampleBytes) malformed();
  if (keyFrame) {
    if (parameterSets.size() != kParameterSetCount) malformed();
    for (const Bytes& set : parameterSets) {
      if (set.empty() || set.size() > 65535) malformed();
    }
  } else if (!parameterSets.empty()) {
    malformed();
  }
  std::size_t length = kHeaderBytes + sample.size();
  for (const Bytes& set : parameterSets) length += set.size();
  if (length > kMaximumBytes) malformed();
  Bytes out;
  out.reserve(length);
  appendBytes(out, magic);
  appendU8(out, keyFrame ? 1 : 0);
  for (std::size_t i = 0; i < kParameterSetCount; ++i) {
    appendU16(out, static_cast<std::uint16_t>(keyFrame ? parameterSets[i].size() : 0));
  }
  appendU32(out, static_cast<std::uint32_t>(sample.size()));
  for (const Bytes& set : parameterSets) appendBytes(out, set);
  appendBytes(out, sample);
  return out;
}

HEVCPacket HEVCPacket::decode(ByteSpan bytes) {
  if (bytes.size() < kHeaderBytes || bytes.size() > kMaximumBytes) malformed();
  if (!std::equal(magic.begin(), magic.end(), bytes.begin())) malformed();
  const std::uint8_t key = bytes[4];
  if (key > 1) malformed();
  std::size_t lengths[kParameterSetCount];
  std::size_t total = kHeaderBytes;
  for (std::size_t i = 0; i < kParameterSetCount; ++i) {
    lengths[i] = *readU16(bytes, 5 + 2 * i);
    total += lengths[i];
    if (key == 1 ? lengths[i] == 0 : lengths[i] != 0) malformed();
  }
  const std::size_t sampleLength = *readU32(bytes, 11);
  if (sampleLength == 0 || total + sampleLength != bytes.size()) malformed();
  HEVCPacket packet;
  packet.keyFrame = key == 1;
  auto rest = bytes.subspan(kHeaderBytes);
  if (packet.keyFrame) {
    for (std::size_t length : lengths) {
      packet.parameterSets.emplace_back(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
      rest = rest.subspan(length);
    }
  }
  packet.sample.assign(rest.begin(), rest.end());
  return packet;
}

}  // namespace quandrel
