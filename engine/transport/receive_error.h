#pragma once

#include <string_view>

namespace quandrel {

// Why a payload a lane received closes its channel. Each is counted as a
// malformed receive.
enum class ReceiveError {
  // The stream framing broke (an empty or oversized frame).
  framing,
  // A JSON payload over the 65536-byte message limit.
  oversized,
  // Not a JSON message, or one of another protocol version.
  malformedMessage,
  // The first message was not a hello with an epoch, or a hello came again
  // on a stream.
  unexpectedHello,
  // A "QDI1" packet that cannot be decoded, is numbered beyond what was
  // sent, or came from a peer that does not announce binary input.
  malformedInput,
};

constexpr std::string_view rawValue(ReceiveError error) {
  switch (error) {
    case ReceiveError::framing:
      return "framing";
    case ReceiveError::oversized:
      return "oversized";
    case ReceiveError::malformedMessage:
      return "malformedMessage";
    case ReceiveError::unexpectedHello:
      return "unexpectedHello";
    case ReceiveError::malformedInput:
      return "malformedInput";
  }
  return {};
}

}  // namespace quandrel
