#include "engine/video/hevc_packet.h"

#include <algorithm>

#include "engine/video/malformed_packet.h"

namespace quandrel {

Bytes HEVCPacket::encoded() const {
  if (sample.empty() || sample.size() > kMaximumSampleBytes) refuseMalformedPacket();
  if (keyFrame) {
    if (parameterSets.size() != kParameterSetCount) refuseMalformedPacket();
    for (const Bytes& set : parameterSets) {
      if (set.empty() || set.size() > 65535) refuseMalformedPacket();
    }
  } else if (!parameterSets.empty()) {
    refuseMalformedPacket();
  }
  std::size_t length = kHeaderBytes + sample.size();
  for (const Bytes& set : parameterSets) length += set.size();
  if (length > kMaximumBytes) refuseMalformedPacket();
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
  if (bytes.size() < kHeaderBytes || bytes.size() > kMaximumBytes) refuseMalformedPacket();
  if (!std::equal(magic.begin(), magic.end(), bytes.begin())) refuseMalformedPacket();
  const std::uint8_t key = bytes[4];
  if (key > 1) refuseMalformedPacket();
  std::size_t lengths[kParameterSetCount];
  std::size_t total = kHeaderBytes;
  for (std::size_t i = 0; i < kParameterSetCount; ++i) {
    lengths[i] = *readU16(bytes, 5 + 2 * i);
    total += lengths[i];
    if (key == 1 ? lengths[i] == 0 : lengths[i] != 0) refuseMalformedPacket();
  }
  const std::size_t sampleLength = *readU32(bytes, 11);
  if (sampleLength == 0 || total + sampleLength != bytes.size()) refuseMalformedPacket();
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
