#pragma once

// The bus daemon's own object, which both ends of the power protocol ask to
// start the helper and to look up who owns a name.

namespace quandrel::bus_daemon {

inline constexpr const char* kService = "org.freedesktop.DBus";
inline constexpr const char* kPath = "/org/freedesktop/DBus";
inline constexpr const char* kInterface = "org.freedesktop.DBus";

}  // namespace quandrel::bus_daemon
