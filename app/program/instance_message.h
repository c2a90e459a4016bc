#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/bytes.h"

namespace quandrel {

// What a later start of the program tells the running instance: its open
// arguments (links), possibly none (then it only asks to be shown).
//
// One local frame (ipc::LocalFrame) whose payload holds every argument
// followed by one NUL byte. The running instance answers a message it
// accepted with the single byte kAcknowledgement. The arguments are another
// process's text: data to parse, never a path, command or format.
struct InstanceMessage {
  static constexpr std::size_t kMaximumPayload = 65536;
  static constexpr std::size_t kMaximumArguments = 64;
  static constexpr std::uint8_t kAcknowledgement = 0x06;

  // The whole frame; nothing when the arguments break a limit or one holds a
  // NUL.
  static std::optional<Bytes> encode(const std::vector<std::string>& arguments);
  // The arguments of a payload; nothing when it is too large, holds more than
  // kMaximumArguments or does not end with a NUL.
  static std::optional<std::vector<std::string>> decodePayload(ByteSpan payload);
};

}  // namespace quandrel
