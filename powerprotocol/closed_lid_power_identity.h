#pragma once

// The interprocess protocol between the main program and the power helper, and
// the identity each side demands of the other. The same code is linked into
// both programs, so both take the bus name, the method and the requirements
// from this one place.
//
// The helper is a D-Bus system service. Its one object offers one method,
// `setEnabled` (a boolean in: true asks for or renews the caller's closed-lid
// lease, false gives it up; a boolean out: true when the helper granted the
// request). Nothing else crosses the bus: no other method, no property, no
// error text beyond the bus's own errors. A refusal (false) is the helper's
// answer, not an error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// What one side learned of the other from the bus.
struct PeerCredentials {
  std::optional<unsigned> euid;      // effective user id; absent when the bus did not tell
  std::filesystem::path executable;  // the program the peer runs; empty when unknown
};

// What one side demands of the other before trusting it. Every field that is
// set must hold; a requirement with no field set is met by anyone.
struct PeerRequirement {
  std::optional<std::filesystem::path> executable;  // the peer runs exactly this program
  std::optional<unsigned> owner;                    // the peer runs as this user
  bool refusesRoot = false;                         // a peer running as root is refused

  // Unknown credentials never meet a demand that needs them.
  bool isMetBy(const PeerCredentials& peer) const;

  bool operator==(const PeerRequirement&) const = default;
};

// A namespace without instances.
struct ClosedLidPowerIdentity {
  ClosedLidPowerIdentity() = delete;

  // The helper's well-known bus name; also its identifier.
  static constexpr std::string_view service = "com.brightwerks.Quandrel.power";
  static constexpr std::string_view kObjectPath = "/com/brightwerks/Quandrel/power";
  static constexpr std::string_view kInterface = "com.brightwerks.Quandrel.power";
  static constexpr std::string_view kSetEnabled = "setEnabled";
  static constexpr std::string_view kSetEnabledArguments = "b";
  static constexpr std::string_view kSetEnabledReply = "b";
  // The main program's identifier: `service` without its last six characters (".power").
  static std::string clientIdentifier();

  // Where the install step puts the two programs.
  static std::filesystem::path installedClient();
  static std::filesystem::path installedHelper();

  // What a side demands of the peer that carries `identifier`:
  // - the main program (`clientIdentifier()`): the installed main program, not run as root;
  // - the helper (`service`): a process owned by root;
  // - any other identifier: a program nobody runs, so nobody meets it.
  static PeerRequirement requirement(std::string_view identifier);
};

}  // namespace quandrel
