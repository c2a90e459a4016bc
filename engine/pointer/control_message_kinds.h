#pragma once

// The kinds of the numbered route messages the controlling side sends.

#include <string_view>

#include "engine/wire/wire_command.h"

namespace quandrel::control_message_kinds {

inline constexpr std::string_view kInput = rawValue(WireCommand::controlInput);
inline constexpr std::string_view kHeartbeat = rawValue(WireCommand::controlHeartbeat);

}  // namespace quandrel::control_message_kinds
