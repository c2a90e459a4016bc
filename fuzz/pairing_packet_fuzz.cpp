// fuzz-links: quandrel_pairing
// Arbitrary bytes as one pairing payload: reading either refuses it with a
// JSON decoding error or gives a packet whose JSON form reads back as the
// same packet. The same bytes framed with the pairing limit and fed through
// the stream decoder must give that one payload back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/frame_decoder.h"
#include "engine/pairing/pairing_packet.h"
#include "runtime/error.h"
#include "runtime/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  using Packet = PairingPacket;
  const ByteSpan payload(data, size);
  try {
    const Packet packet = Packet::decode(payload);
    const Packet again = Packet::decode(json::serializeBytes(packet.toJson()));
    if (!(again == packet)) std::abort();
  } catch (const json::DecodeError&) {
  } catch (const json::EncodeError&) {
    // A kind or name that is not UTF-8 cannot have come from a parsed payload.
    std::abort();
  }

  if (size == 0 || size > static_cast<std::size_t>(PairingPacket::kLimit)) return 0;
  FrameDecoder decoder(PairingPacket::kLimit);
  const Bytes frame = FrameDecoder::encode(payload, PairingPacket::kLimit);
  std::vector<Bytes> out;
  for (std::size_t at = 0; at < frame.size(); at += 7) {
    for (Bytes& p : decoder.append(ByteSpan(frame).subspan(at, std::min<std::size_t>(7, frame.size() - at))))
      out.push_back(std::move(p));
  }
  if (out.size() != 1 || out[0] != Bytes(payload.begin(), payload.end())) std::abort();
  return 0;
}
