#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>

namespace quandrel {

// The address of the Unix socket file at `path`; nothing when the path does
// not fit (108 bytes with its terminating NUL) or is empty. Never abstract.
std::optional<sockaddr_un> unixAddress(const std::filesystem::path& path);

// The user of the process at the other end of connected Unix socket `fd`
// (SO_PEERCRED), or nothing when the system does not say.
std::optional<uid_t> peerUser(int fd);

}  // namespace quandrel
