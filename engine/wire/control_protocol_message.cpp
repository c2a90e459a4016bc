#include "engine/wire/control_protocol_message.h"

namespace quandrel {

std::optional<ControlProtocolMessage> ControlProtocolMessage::admit(const WireMessage& message,
                                                                   const std::optional<Uuid>& expectedEpoch) {
  const auto command = message.command();
  if (!command) return std::nullopt;
  if (!message.epoch) return std::nullopt;
  if (!expectedEpoch) return std::nullopt;
  if (*message.epoch != *expectedEpoch) return std::nullopt;
  return ControlProtocolMessage{*command, *message.epoch};
}

}  // namespace quandrel
