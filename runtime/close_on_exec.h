#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quandrel {

// Every descriptor this process holds is close-on-exec, so that a program it
// starts (a viewer, a file manager) holds only what it was handed, never
// this process's listeners, connections or files. The system's calls take a
// flag for that (SOCK_CLOEXEC, O_CLOEXEC, ...); asio's open and accept do
// not, so its sockets come through here.

// Marks `fd` close-on-exec; false when it could not be (errno says why).
bool markCloseOnExec(int fd);

// Opens `socket` (a closed asio socket or acceptor) for `protocol` on a
// descriptor that is close-on-exec from its creation on; `error` says why
// when it could not.
template <typename Socket>
void openCloseOnExec(Socket& socket, const typename Socket::protocol_type& protocol, std::error_code& error) {
  const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) {
    error = std::error_code(errno, std::system_category());
    return;
  }
  socket.assign(protocol, fd, error);
  if (error) ::close(fd);
}

}  // namespace quandrel
