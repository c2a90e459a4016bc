#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// One pairing packet: a JSON object, sent as one frame of the stream framing
// (a 4-byte big-endian length, then the JSON) of at most 16384 bytes.
struct PairingPacket {
  static constexpr std::int64_t kProtocolVersion = 1;
  // Largest packet JSON, both ways.
  static constexpr std::int64_t kLimit = 16384;

  // Kinds.
  static constexpr std::string_view kHello = "hello";
  static constexpr std::string_view kExchange = "exchange";
  static constexpr std::string_view kCard = "card";
  static constexpr std::string_view kConfirm = "confirm";
  static constexpr std::string_view kAccepted = "accepted";
  static constexpr std::string_view kDone = "done";

  std::int64_t version = kProtocolVersion;
  std::string kind;
  Uuid session;
  std::optional<Uuid> id;           // "hello" only
  std::optional<std::string> name;  // "hello" only
  std::optional<Bytes> data;        // every kind but "hello"

  json::Json toJson() const;
  // json::DecodeError unless `value` is an object with an integer `version`,
  // a text `kind` and a UUID `session`, and the optional keys, when present,
  // have their forms. Unknown keys are ignored.
  static PairingPacket fromJson(const json::Json& value);
  // The JSON of one received payload; json::DecodeError as above.
  static PairingPacket decode(ByteSpan payload);
  // The packet's frame. Throws json::EncodeError for text that is not UTF-8
  // and Error<FrameError>(oversized) for JSON over the limit.
  Bytes frame() const;

  friend bool operator==(const PairingPacket&, const PairingPacket&) = default;
};

}  // namespace quandrel
