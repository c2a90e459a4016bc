#pragma once

// Reading and writing DbusValues from and into sd-bus messages: the D-Bus
// core's own code, run on its bus thread (an sd-bus message belongs to the
// thread of its bus).

#include <systemd/sd-bus.h>

#include <expected>
#include <string>
#include <vector>

#include "platform/linux/dbus/dbus_value.h"

namespace quandrel::platform {

// Every value of the rest of `message`'s body, from its read position;
// sd-bus's error number when the body cannot be read (a descriptor that
// cannot be duplicated, or a message that breaks the protocol).
std::expected<std::vector<DbusValue>, int> readArguments(sd_bus_message* message);

// Appends `values` to `message`'s body; a negative error number when a value
// cannot be written (see DbusValue: mismatched array items, NUL bytes,
// invalid UTF-8 or names), and the message must then not be sent.
int appendArguments(sd_bus_message* message, const std::vector<DbusValue>& values);

}  // namespace quandrel::platform
