#pragma once

#include "engine/wire/json_text_reader.h"
#include "engine/wire/json_text_writer.h"
#include "engine/wire/records/input_packet.h"

namespace quandrel {

// InputPacket's JSON form (InputPacket::toJson / fromJson) written and read
// straight from text, for the input messages that make up most of the
// traffic. Produces and accepts exactly the same form: the 18 non-optional
// keys required, the two pointer deltas written only when present, null read
// as absent, unknown keys ignored, every number checked for its field's type.
struct InputPacketText {
  // json::EncodeError for a double that is not finite.
  static void write(JsonTextWriter& writer, const InputPacket& packet);
  // json::DecodeError for anything that is not such an object.
  static InputPacket read(JsonTextReader& reader);
};

}  // namespace quandrel
