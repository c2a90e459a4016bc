#include "ipc/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace quandrel::ipc {

namespace {

void setSocketTimeouts(int fd, double seconds) {
  seconds = std::fmax(seconds, 0.001);
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(seconds);
  limit.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(limit.tv_sec)) * 1e6);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
}

std::unexpected<UnixSocketError> failedAt(UnixSocketError::Step step) {
  return std::unexpected(UnixSocketError{step, errno});
}

}  // namespace

std::optional<sockaddr_un> unixAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::optional<uid_t> peerUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
    return std::nullopt;
  return credentials.uid;
}

std::expected<FileDescriptor, UnixSocketError> listenUnixSocket(const std::filesystem::path& path) {
  const auto address = unixAddress(path);
  if (!address) return std::unexpected(UnixSocketError{UnixSocketError::Step::address});
  ::unlink(path.c_str());
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return failedAt(UnixSocketError::Step::create);
  const int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(socket.get(), SOMAXCONN) != 0)
    return failedAt(UnixSocketError::Step::listen);
  return socket;
}

std::expected<FileDescriptor, UnixSocketError> connectUnixSocket(const std::filesystem::path& path, double timeout) {
  const auto address = unixAddress(path);
  if (!address) return std::unexpected(UnixSocketError{UnixSocketError::Step::address});
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return failedAt(UnixSocketError::Step::create);
  setSocketTimeouts(socket.get(), timeout);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
    return failedAt(UnixSocketError::Step::connect);
  return socket;
}

}  // namespace quandrel::ipc
