#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/file_manager_bridge.h"
#include "platform/linux/dbus/dbus_connection.h"

namespace quandrel::platform {

// FileManagerBridge through the freedesktop file-manager interface
// (org.freedesktop.FileManager1 on the session bus), as file managers that
// publish their open folders serve it:
//   - "XUbuntuOpenLocationsXids" (a{uas}): each window's X identifier and the
//     locations it shows; used when it names the window asked about;
//   - "OpenWindowsWithLocations" (a{sas}, a{oas}): each window's object path
//     and its locations; used when the first is not published and the asked
//     window's process is known and is the file manager's: the entry of the
//     object path the X window itself publishes (GTK's
//     _GTK_WINDOW_OBJECT_PATH, as nautilus's windows do), else, for a
//     window that publishes none, the only entry of a file manager with
//     exactly one window.
// A window that shows several locations (tabs) is not answered: which tab
// is in front is not published.
//
// Trust: the name's owner is looked up first and must be a connection of
// this user (GetConnectionUnixUser); when the window's process is known, it
// must be the owner's (GetConnectionUnixProcessID); when the window names
// its program's bus connection (_GTK_UNIQUE_BUS_NAME), that must be the
// owner. The properties are then read from that unique connection, never
// from the well-known name, so neither a name passed on in between nor bus
// activation can answer. No file manager is started.
//
// The file manager cannot tell whether a text field has the focus, so an
// answer is never `editing`.
class FileManagerBridgeDbus final : public FileManagerBridge {
public:
  static constexpr const char* kService = "org.freedesktop.FileManager1";
  static constexpr const char* kPath = "/org/freedesktop/FileManager1";
  static constexpr const char* kInterface = "org.freedesktop.FileManager1";
  static constexpr const char* kWindowIdLocations = "XUbuntuOpenLocationsXids";
  static constexpr const char* kWindowLocations = "OpenWindowsWithLocations";

  // `sessionBus` is the connection the file manager is on; `user` the only
  // user whose file manager is believed (this process's).
  FileManagerBridgeDbus(std::shared_ptr<DbusConnection> sessionBus, uid_t user);

  std::expected<FileManagerAnswer, PlatformError> shownFolder(const FileManagerWindow& window,
                                                              std::chrono::milliseconds timeout) override;

  // The one location `window` shows according to the two properties' values
  // (either may be absent); `unavailable` when they do not say (also for an
  // object path the table does not list), `failed` when they name the
  // window with several locations or none. Pure.
  static std::expected<std::string, PlatformError> locationFrom(const FileManagerWindow& window,
                                                                const std::optional<DbusValue>& byWindowId,
                                                                const std::optional<DbusValue>& byWindowPath,
                                                                bool windowIsOwners);

private:
  std::shared_ptr<DbusConnection> bus_;
  uid_t user_;
};

}  // namespace quandrel::platform
