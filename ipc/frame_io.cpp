#include "ipc/frame_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "ipc/local_frame.h"

namespace quandrel::ipc {

bool writeAll(int fd, ByteSpan bytes) {
  // send() keeps a closed socket from raising SIGPIPE; a pipe takes write().
  bool socket = true;
  while (!bytes.empty()) {
    ssize_t written = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    if (written < 0 && errno == ENOTSOCK) socket = false;
    if (!socket) written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool readExactly(int fd, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const ssize_t received = ::read(fd, into.data(), into.size());
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return false;
    into = into.subspan(static_cast<std::size_t>(received));
  }
  return true;
}

bool writeFrame(int fd, ByteSpan payload, std::size_t maximumPayload) {
  const auto frame = LocalFrame::encode(Bytes(payload.begin(), payload.end()), maximumPayload);
  return frame && writeAll(fd, *frame);
}

std::optional<Bytes> readFrame(int fd, std::size_t maximumPayload) {
  std::array<std::uint8_t, LocalFrame::kHeaderBytes> header{};
  if (!readExactly(fd, header)) return std::nullopt;
  const auto length = LocalFrame::payloadLength(header, maximumPayload);
  if (!length) return std::nullopt;
  Bytes payload(*length);
  if (!readExactly(fd, payload)) return std::nullopt;
  return payload;
}

}  // namespace quandrel::ipc
