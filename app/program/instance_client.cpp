#include "app/program/instance_client.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include "app/program/instance_message.h"
#include "ipc/frame_io.h"
#include "ipc/unix_socket.h"

namespace quandrel {

namespace {

SendResult unanswered(std::string reason) { return {SendOutcome::unanswered, std::move(reason)}; }

SendResult notConnected(const ipc::UnixSocketError& failure) {
  using Step = ipc::UnixSocketError::Step;
  if (failure.step == Step::address) return unanswered("the instance socket path is too long");
  if (failure.step == Step::create)
    return unanswered(std::string("cannot create a socket: ") + std::strerror(failure.error));
  if (failure.error == ENOENT || failure.error == ECONNREFUSED) return {SendOutcome::absent, "no instance listens"};
  return unanswered(std::string("cannot connect to the running instance: ") + std::strerror(failure.error));
}

}  // namespace

SendResult sendInstanceMessage(const std::filesystem::path& socket, ByteSpan message, const InstanceOptions& options) {
  const auto connection = ipc::connectUnixSocket(socket, options.messageTimeout);
  if (!connection) return notConnected(connection.error());
  if (ipc::peerUser(connection->get()) != options.allowedUser)
    return unanswered("the instance socket belongs to another user");
  if (!ipc::writeAll(connection->get(), message)) return unanswered("the running instance did not take the message");
  std::uint8_t answer = 0;
  if (!ipc::readExactly(connection->get(), std::span(&answer, 1)) || answer != InstanceMessage::kAcknowledgement)
    return unanswered("the running instance did not answer");
  return {SendOutcome::delivered, {}};
}

}  // namespace quandrel
