#include "app/program/instance_message.h"

#include <algorithm>

#include "ipc/local_frame.h"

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
  return ipc::LocalFrame::encode(std::move(payload), kMaximumPayload);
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
