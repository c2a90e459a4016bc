#include "app/program/instance_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/program/instance_message.h"
#include "app/program/unix_socket.h"

namespace quandrel {

namespace {

// Closes the descriptor when the scope ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

void setTimeouts(int fd, double seconds) {
  seconds = std::fmax(seconds, 0.001);
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(seconds);
  limit.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(limit.tv_sec)) * 1e6);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
}

bool writeAll(int fd, ByteSpan bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

SendResult unanswered(std::string reason) { return {SendOutcome::unanswered, std::move(reason)}; }

}  // namespace

SendResult sendInstanceMessage(const std::filesystem::path& socket, ByteSpan message, const InstanceOptions& options) {
  const auto address = unixAddress(socket);
  if (!address) return unanswered("the instance socket path is too long");
  Descriptor connection{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (connection.fd < 0) return unanswered(std::string("cannot create a socket: ") + std::strerror(errno));
  setTimeouts(connection.fd, options.messageTimeout);
  if (::connect(connection.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return {SendOutcome::absent, "no instance listens"};
    return unanswered(std::string("cannot connect to the running instance: ") + std::strerror(errno));
  }
  if (peerUser(connection.fd) != options.allowedUser)
    return unanswered("the instance socket belongs to another user");
  if (!writeAll(connection.fd, message)) return unanswered("the running instance did not take the message");
  std::uint8_t answer = 0;
  ssize_t received;
  do {
    received = ::recv(connection.fd, &answer, 1, 0);
  } while (received < 0 && errno == EINTR);
  if (received != 1 || answer != InstanceMessage::kAcknowledgement)
    return unanswered("the running instance did not answer");
  return {SendOutcome::delivered, {}};
}

}  // namespace quandrel
