#include "engine/pairing/pairing_packet.h"

#include "core/frame_decoder.h"

namespace quandrel {

namespace {

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kKindKey = "kind";
constexpr std::string_view kSessionKey = "session";
constexpr std::string_view kIdKey = "id";
constexpr std::string_view kNameKey = "name";
constexpr std::string_view kDataKey = "data";

}  // namespace

json::Json PairingPacket::toJson() const {
  return json::Writer()
      .set(kVersionKey, version)
      .set(kKindKey, kind)
      .set(kSessionKey, session)
      .set(kIdKey, id)
      .set(kNameKey, name)
      .set(kDataKey, data)
      .take();
}

PairingPacket PairingPacket::fromJson(const json::Json& value) {
  const json::Reader reader(value);
  PairingPacket packet;
  packet.version = reader.required<std::int64_t>(kVersionKey);
  packet.kind = reader.required<std::string>(kKindKey);
  packet.session = reader.required<Uuid>(kSessionKey);
  packet.id = reader.optional<Uuid>(kIdKey);
  packet.name = reader.optional<std::string>(kNameKey);
  packet.data = reader.optional<Bytes>(kDataKey);
  return packet;
}

PairingPacket PairingPacket::decode(ByteSpan payload) { return fromJson(json::parse(payload)); }

Bytes PairingPacket::frame() const { return FrameDecoder::encode(json::serializeBytes(toJson()), kLimit); }

}  // namespace quandrel
