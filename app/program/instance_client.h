#pragma once

#include <filesystem>
#include <string>

#include "app/program/instance_server.h"
#include "runtime/bytes.h"

namespace quandrel {

enum class SendOutcome {
  delivered,   // the running instance acknowledged the message
  absent,      // nothing listens at the socket (none runs, or it is starting)
  unanswered,  // something listens but did not take the message
};

struct SendResult {
  SendOutcome outcome;
  // Why, when not delivered; for the log.
  std::string reason;
};

// A later start's side of the single-instance socket: connects to `socket`,
// checks that the listener is `options.allowedUser`, writes the encoded
// `message` (InstanceMessage) and waits for the acknowledgement, each step
// within `options.messageTimeout` seconds. Blocks the calling thread.
SendResult sendInstanceMessage(const std::filesystem::path& socket, ByteSpan message, const InstanceOptions& options);

}  // namespace quandrel
