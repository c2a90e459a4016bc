#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

// The bus daemon's own object: name owners, matches.
inline constexpr const char* kDbusService = "org.freedesktop.DBus";
inline constexpr const char* kDbusPath = "/org/freedesktop/DBus";
inline constexpr const char* kDbusInterface = "org.freedesktop.DBus";
inline constexpr const char* kDbusPropertiesInterface = "org.freedesktop.DBus.Properties";

// The syntax D-Bus accepts for names: anything else the bus refuses.
// A bus name is a unique (":1.42") or well-known ("org.example.Name") name.
bool isValidBusName(std::string_view name);
bool isValidInterfaceName(std::string_view name);
bool isValidMemberName(std::string_view name);
bool isValidObjectPath(std::string_view path);

// Which signals a subscription receives; an empty field matches anything.
struct DbusSignalMatch {
  // The bus name of the sender. A well-known name matches whichever
  // connection owns it when the signal is sent. The daemon applies the rule
  // to broadcast signals only, and one sent to this connection directly is
  // matched here without knowing who owns the name: code that trusts a
  // sender compares DbusSignal::sender with the name's current owner (as
  // DbusPropertyWatch does).
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  // The first argument, when it is a string.
  std::string arg0;

  friend bool operator==(const DbusSignalMatch&, const DbusSignalMatch&) = default;
};

// The bus daemon's match rule for `match`; nothing when a field is not a
// valid name of its kind, or `arg0` holds a quote, a backslash or a NUL
// (such a text could change the rule it is written into).
std::optional<std::string> matchRule(const DbusSignalMatch& match);

}  // namespace quandrel::platform
