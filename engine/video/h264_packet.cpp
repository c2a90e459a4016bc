#include "engine/video/h264_packet.h"

#include <algorithm>

#include "engine/video/malformed_packet.h"

namespace quandrel {

Bytes H264Packet::encoded() const {
  if (sample.empty() || sample.size() > kMaximumSampleBytes) refuseMalformedPacket();
  if (sps.size() > kMaximumParameterSetBytes || pps.size() > kMaximumParameterSetBytes) refuseMalformedPacket();
  const bool carriesSets = !sps.empty() && !pps.empty();
  const bool carriesNone = sps.empty() && pps.empty();
  if (keyFrame ? !carriesSets : !carriesNone) refuseMalformedPacket();
  Bytes out;
  out.reserve(kHeaderBytes + sps.size() + pps.size() + sample.size());
  appendBytes(out, magic);
  appendU8(out, keyFrame ? 1 : 0);
  appendU16(out, static_cast<std::uint16_t>(sps.size()));
  appendU16(out, static_cast<std::uint16_t>(pps.size()));
  appendU32(out, static_cast<std::uint32_t>(sample.size()));
  appendBytes(out, sps);
  appendBytes(out, pps);
  appendBytes(out, sample);
  return out;
}

H264Packet H264Packet::decode(ByteSpan bytes) {
  if (bytes.size() < kHeaderBytes || !std::equal(magic.begin(), magic.end(), bytes.begin())) refuseMalformedPacket();
  const std::uint8_t key = bytes[4];
  if (key > 1) refuseMalformedPacket();
  const std::size_t spsLength = *readU16(bytes, 5);
  const std::size_t ppsLength = *readU16(bytes, 7);
  const std::size_t sampleLength = *readU32(bytes, 9);
  if (sampleLength == 0 || kHeaderBytes + spsLength + ppsLength + sampleLength != bytes.size()) refuseMalformedPacket();
  if (key == 1 ? (spsLength == 0 || ppsLength == 0) : (spsLength != 0 || ppsLength != 0)) refuseMalformedPacket();
  H264Packet packet;
  packet.keyFrame = key == 1;
  auto rest = bytes.subspan(kHeaderBytes);
  packet.sps.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(spsLength));
  rest = rest.subspan(spsLength);
  packet.pps.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(ppsLength));
  rest = rest.subspan(ppsLength);
  packet.sample.assign(rest.begin(), rest.end());
  return packet;
}

}  // namespace quandrel
