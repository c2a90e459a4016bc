#include "engine/input/ordered_native_input.h"

#include <limits>

#include "engine/wire/records/native_input_codec.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

std::optional<WireMessage> OrderedNativeInput::message(std::string_view kind, const std::optional<InputPacket>& packet,
                                                       const Uuid& lease, std::uint64_t& sequence) {
  if (sequence == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  const auto command = wireCommandFromRawValue(kind);
  const bool bare = command == WireCommand::controlHeartbeat || command == WireCommand::controlDeactivate;
  if (bare && packet) return std::nullopt;
  if (command == WireCommand::controlInput && !(packet && NativeInputCodec::valid(*packet))) return std::nullopt;
  if (!bare && command != WireCommand::controlInput) return std::nullopt;
  ++sequence;
  return WireMessage(*command, std::nullopt, sequence, packet, lease);
}

}  // namespace quandrel
