#pragma once

#include <optional>

#include "engine/wire/wire_command.h"
#include "engine/wire/wire_message.h"
#include "runtime/uuid.h"

namespace quandrel {

// A control-lane message admitted for dispatch: its command and the epoch of
// the connection it came on, which is the epoch the receiver expects for the
// sending peer. Messages that do not pass are dropped silently by the caller.
struct ControlProtocolMessage {
  WireCommand command;
  Uuid epoch;

  // Admits `message` when its kind names a command, it carries an epoch, an
  // epoch is expected and the two are equal (all 16 bytes). Looks at no
  // other field, the version included.
  static std::optional<ControlProtocolMessage> admit(const WireMessage& message,
                                                     const std::optional<Uuid>& expectedEpoch);

  friend bool operator==(const ControlProtocolMessage&, const ControlProtocolMessage&) = default;
};

}  // namespace quandrel
