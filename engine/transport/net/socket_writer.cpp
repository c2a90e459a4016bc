#include "engine/transport/net/socket_writer.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace quandrel::net {

namespace {

// Buffers kept for reuse, so that a long send does not fault in fresh pages
// for every batch: about as much room as a long send usually has queued
// here, so that the thread filling them seldom allocates one that this
// thread then frees.
constexpr std::size_t kSpareBytes = 2 << 20;
// Queued buffers handed to the socket in one call at most.
constexpr std::size_t kGatheredBuffers = 16;

}  // namespace

SocketWriter::SocketWriter(int socket, Report report, const char* name)
    : socket_(socket), report_(std::move(report)), thread_(startNamedThread(name, [this] { run(); })) {}

SocketWriter::~SocketWriter() { stop(); }

void SocketWriter::write(Bytes buffer) {
  if (buffer.empty()) return;
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(buffer));
  }
  changed_.notify_one();
}

Bytes SocketWriter::spare() {
  std::lock_guard lock(mutex_);
  if (spares_.empty()) return {};
  Bytes buffer = std::move(spares_.back());
  spares_.pop_back();
  spareBytes_ -= buffer.capacity();
  return buffer;
}

Bytes SocketWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  wait_.wake();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  Bytes rest;
  for (std::size_t i = 0; i < queued_.size(); ++i) {
    const std::size_t from = i == 0 ? frontOffset_ : 0;
    rest.insert(rest.end(), queued_[i].begin() + static_cast<std::ptrdiff_t>(from), queued_[i].end());
  }
  queued_.clear();
  frontOffset_ = 0;
  return rest;
}

void SocketWriter::run() {
  for (;;) {
    std::array<iovec, kGatheredBuffers> parts;
    std::size_t count = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
      if (stopping_) return;
      // Only this thread removes buffers, and queueing more does not move
      // those already queued: their bytes stay where they are while the
      // socket takes them.
      std::size_t offset = frontOffset_;
      for (auto it = queued_.begin(); it != queued_.end() && count < parts.size(); ++it, ++count) {
        parts[count] = {it->data() + offset, it->size() - offset};
        offset = 0;
      }
    }
    const std::optional<std::size_t> sent = writeGathered(std::span(parts.data(), count));
    if (!sent) return;
    retire(*sent);
  }
}

std::optional<std::size_t> SocketWriter::writeGathered(std::span<iovec> parts) {
  msghdr message{};
  message.msg_iov = parts.data();
  message.msg_iovlen = parts.size();
  for (;;) {
    const ssize_t count = ::sendmsg(socket_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count > 0) {
      written_ += static_cast<std::uint64_t>(count);
      report_(written_, std::nullopt);
      return static_cast<std::size_t>(count);
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitForRoom()) return std::nullopt;
      continue;
    }
    report_(written_, std::error_code(count < 0 ? errno : EPIPE, std::system_category()));
    return std::nullopt;
  }
}

void SocketWriter::retire(std::size_t sent) {
  std::lock_guard lock(mutex_);
  while (sent > 0) {
    const std::size_t left = queued_.front().size() - frontOffset_;
    if (sent < left) {
      frontOffset_ += sent;
      return;
    }
    sent -= left;
    Bytes done = std::move(queued_.front());
    queued_.pop_front();
    frontOffset_ = 0;
    done.clear();
    if (spareBytes_ + done.capacity() <= kSpareBytes) {
      spareBytes_ += done.capacity();
      spares_.push_back(std::move(done));
    }
  }
}

bool SocketWriter::waitForRoom() {
  if (const int error = wait_.wait(socket_, POLLOUT)) {
    report_(written_, std::error_code(error, std::system_category()));
    return false;
  }
  std::lock_guard lock(mutex_);
  return !stopping_;
}

}  // namespace quandrel::net
