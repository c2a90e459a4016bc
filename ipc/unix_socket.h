#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <expected>
#include <filesystem>
#include <optional>

#include "runtime/file_descriptor.h"

namespace quandrel::ipc {

// The address of the Unix socket file at `path`; nothing when the path does
// not fit (108 bytes with its terminating NUL) or is empty. Never abstract.
std::optional<sockaddr_un> unixAddress(const std::filesystem::path& path);

// The user of the process at the other end of connected Unix socket `fd`
// (SO_PEERCRED), or nothing when the system does not say. Each side of a
// local connection checks the other with this before trusting it.
std::optional<uid_t> peerUser(int fd);

// Why no socket could be had: the step that failed, and its error number
// (errno; 0 for a path that makes no address).
struct UnixSocketError {
  enum class Step { address, create, listen, connect };
  Step step;
  int error = 0;
};

// A close-on-exec stream socket listening at `path` with mode 0600. A socket
// file left at `path` by an earlier process is replaced. Between bind and
// chmod the file has the umask's mode: the folder holding it must admit no
// other user.
std::expected<FileDescriptor, UnixSocketError> listenUnixSocket(const std::filesystem::path& path);

// A close-on-exec stream socket connected to the one listening at `path`,
// whose connect, sends and receives each give up after `timeout` seconds (at
// least a millisecond). ENOENT or ECONNREFUSED in a connect error mean that
// nothing listens there. The user at the other end is not checked yet.
std::expected<FileDescriptor, UnixSocketError> connectUnixSocket(const std::filesystem::path& path, double timeout);

}  // namespace quandrel::ipc
