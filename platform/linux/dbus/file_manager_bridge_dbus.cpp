#include "platform/linux/dbus/file_manager_bridge_dbus.h"

#include <algorithm>
#include <vector>

#include "platform/linux/dbus/dbus_blocking_call.h"

namespace quandrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The time left before `deadline`, at least one millisecond, so that a call
// made at the deadline still ends (with NoReply) instead of waiting forever.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

DbusReply busDaemon(DbusConnection& bus, const char* member, const std::string& name, Clock::time_point deadline) {
  return callAndWait(bus, {.destination = kDbusService,
                           .path = kDbusPath,
                           .interface = kDbusInterface,
                           .member = member,
                           .arguments = {DbusValue::string(name)},
                           .timeout = remaining(deadline)});
}

std::optional<std::uint64_t> unsignedAnswer(const DbusReply& reply) {
  if (!reply || reply->size() != 1) return std::nullopt;
  return reply->front().asUnsigned();
}

// A property of the file manager's object, read from its unique connection;
// nothing when it does not have it. A call that failed otherwise is `failed`.
std::expected<std::optional<DbusValue>, PlatformError> property(DbusConnection& bus, const std::string& owner,
                                                                const char* name, Clock::time_point deadline) {
  auto reply = callAndWait(bus, {.destination = owner,
                                 .path = FileManagerBridgeDbus::kPath,
                                 .interface = kDbusPropertiesInterface,
                                 .member = "Get",
                                 .arguments = {DbusValue::string(FileManagerBridgeDbus::kInterface),
                                               DbusValue::string(name)},
                                 .timeout = remaining(deadline)});
  if (reply && reply->size() == 1) return reply->front().unwrapped();
  if (reply) return std::unexpected(PlatformError::failed(std::string("malformed answer for ").append(name)));
  const std::string& error = reply.error().name;
  if (error == kDbusErrorNoReply || error == kDbusErrorDisconnected) {
    return std::unexpected(PlatformError::failed("the file manager did not answer: " + error));
  }
  // UnknownProperty, UnknownInterface, InvalidArgs, AccessDenied: not offered.
  return std::optional<DbusValue>();
}

// The single text in an "as" value; `failed` for none, several or not text.
std::expected<std::string, PlatformError> onlyLocation(const DbusValue& locations) {
  const auto& items = locations.unwrapped().items();
  if (items.size() != 1) {
    return std::unexpected(PlatformError::failed(items.empty() ? "the window shows no location"
                                                               : "the window shows several locations"));
  }
  const std::string* text = items.front().text();
  if (text == nullptr || text->empty()) return std::unexpected(PlatformError::failed("malformed location"));
  return *text;
}

}  // namespace

FileManagerBridgeDbus::FileManagerBridgeDbus(std::shared_ptr<DbusConnection> sessionBus, uid_t user)
    : bus_(std::move(sessionBus)), user_(user) {}

std::expected<std::string, PlatformError> FileManagerBridgeDbus::locationFrom(
    const FileManagerWindow& window, const std::optional<DbusValue>& byWindowId,
    const std::optional<DbusValue>& byWindowPath, bool windowIsOwners) {
  if (byWindowId) {
    // A file manager that names its windows and not this one does not show
    // it (it may be the desktop it draws, say).
    for (const DbusValue& entry : byWindowId->unwrapped().items()) {
      if (window.windowId == 0 || entry.items().size() != 2) continue;
      if (entry.items()[0].asUnsigned() == window.windowId) return onlyLocation(entry.items()[1]);
    }
  } else if (byWindowPath && windowIsOwners) {
    const auto& windows = byWindowPath->unwrapped().items();
    if (!window.objectPath.empty()) {
      for (const DbusValue& entry : windows) {
        if (entry.items().size() != 2) continue;
        const std::string* path = entry.items()[0].text();
        if (path != nullptr && *path == window.objectPath) return onlyLocation(entry.items()[1]);
      }
    } else if (windows.size() == 1 && windows.front().items().size() == 2) {
      return onlyLocation(windows.front().items()[1]);
    }
  }
  return std::unexpected(PlatformError::unavailable("the file manager does not say which folder the window shows"));
}

std::expected<FileManagerAnswer, PlatformError> FileManagerBridgeDbus::shownFolder(
    const FileManagerWindow& window, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto ownerReply = busDaemon(*bus_, "GetNameOwner", kService, deadline);
  const std::string* owner = ownerReply && ownerReply->size() == 1 ? ownerReply->front().text() : nullptr;
  if (owner == nullptr || owner->empty()) {
    return std::unexpected(PlatformError::unavailable("no file manager offers its folders on the session bus"));
  }
  if (unsignedAnswer(busDaemon(*bus_, "GetConnectionUnixUser", *owner, deadline)) != user_) {
    return std::unexpected(PlatformError::failed("the file manager's bus name belongs to another user"));
  }
  const auto pid = unsignedAnswer(busDaemon(*bus_, "GetConnectionUnixProcessID", *owner, deadline));
  const bool windowKnown = window.processId > 0;
  if (windowKnown && pid != static_cast<std::uint64_t>(window.processId)) {
    return std::unexpected(PlatformError::failed("the window's process is not the file manager's"));
  }
  if (!window.busName.empty() && window.busName != *owner) {
    return std::unexpected(PlatformError::failed("the window's program is not the file manager on the bus"));
  }
  auto byWindowId = property(*bus_, *owner, kWindowIdLocations, deadline);
  if (!byWindowId) return std::unexpected(byWindowId.error());
  auto byWindowPath = property(*bus_, *owner, kWindowLocations, deadline);
  if (!byWindowPath) return std::unexpected(byWindowPath.error());
  auto location = locationFrom(window, *byWindowId, *byWindowPath, windowKnown);
  if (!location) return std::unexpected(location.error());
  return FileManagerAnswer{.location = std::move(*location)};
}

}  // namespace quandrel::platform
