#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program/instance_server.h"

namespace quandrel {

// One running instance of the program per user. The first start claims a
// lock file and listens on a Unix stream socket in a private folder under
// $XDG_RUNTIME_DIR; a later start hands its open arguments to it over that
// socket (InstanceMessage) and exits.
//
// Safety: the folder must be a directory of this user with mode 0700 (one
// that is not, or a symbolic link, is refused, never repaired); the socket
// file is made with mode 0600; the socket is a path in that folder, never
// abstract or TCP; each side checks the other's user with SO_PEERCRED; a
// message is bounded, must arrive within a time limit, and its arguments are
// handed on as data only.

// $XDG_RUNTIME_DIR/com.brightwerks.Quandrel; nothing when the variable is
// unset, empty or not an absolute path.
std::optional<std::filesystem::path> instanceFolder();

struct InstanceClaim {
  enum class Role {
    primary,      // this process is the running instance: `server` is set
    forwarded,    // a running instance took the arguments: exit
    unavailable,  // no single-instance socket can be had here: run alone
    failed,       // an instance runs but could not be reached: exit
  };
  Role role;
  std::unique_ptr<InstanceServer> server;
  // Why, for unavailable and failed; for the log.
  std::string reason;
};

// Makes this process the running instance, or hands `arguments` to the one
// that runs. Blocks the calling thread for at most about
// `options.reachDeadline` plus `options.messageTimeout` seconds.
InstanceClaim claimInstance(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                            const InstanceOptions& options = {});

}  // namespace quandrel
