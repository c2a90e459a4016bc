#pragma once

#include <vector>

#include "platform/linux/dbus/dbus_connection.h"

namespace quandrel::platform {

// Calls a method and waits for its reply: for backends whose interface
// blocks. The wait ends with the call (reply, error, or NoReply once
// `call.timeout` has passed). Never call it on the connection's bus thread,
// which would wait for itself: it answers an error at once there.
DbusReply callAndWait(DbusConnection& connection, DbusMethodCall call);

// Several calls sent at once, answered in the same order; the wait is as
// long as the slowest.
std::vector<DbusReply> callAllAndWait(DbusConnection& connection, std::vector<DbusMethodCall> calls);

}  // namespace quandrel::platform
