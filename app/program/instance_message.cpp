#include "app/program/instance_message.h"

#include <algorithm>

namespace quandrel {

std::optional<Bytes> InstanceMessage::encode(const std::vector<std::string>& arguments) {
  if (arguments.size() > kMaximumArguments) return std::nullopt;
  Bytes payload;
  for (const auto& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return std::nullopt;
    if (payload.size() + argument.size() + 1 > kMaximumPayload) return std::nullopt;
    appendBytes(payload, bytesOf(argument));
    payload.push_back(0);
  }
  // The length goes after the payload, then turns to the front: one buffer,
  // and no append to a fresh vector (which g++ 12 misreads at -O3).
  appendU32(payload, static_cast<std::uint32_t>(payload.size()));
  std::rotate(payload.begin(), payload.end() - kHeaderBytes, payload.end());
  return payload;
}

std::optional<std::size_t> InstanceMessage::payloadLength(ByteSpan header) {
  if (header.size() != kHeaderBytes) return std::nullopt;
  const auto length = readU32(header, 0);
  if (!length || *length > kMaximumPayload) return std::nullopt;
  return *length;
}

std::optional<std::vector<std::string>> InstanceMessage::decodePayload(ByteSpan payload) {
  if (payload.size() > kMaximumPayload) return std::nullopt;
  if (!payload.empty() && payload.back() != 0) return std::nullopt;
  std::vector<std::string> arguments;
  auto from = payload.begin();
  while (from != payload.end()) {
    if (arguments.size() == kMaximumArguments) return std::nullopt;
    const auto nul = std::find(from, payload.end(), std::uint8_t{0});
    arguments.emplace_back(from, nul);
    from = nul + 1;
  }
  return arguments;
}

}  // namespace quandrel
