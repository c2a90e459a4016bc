#include "engine/transport/net/socket_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace quandrel::net {

SocketReader::SocketReader(int socket, std::size_t headroom, std::size_t chunkBytes, std::size_t heldChunks,
                           std::function<void()> ready, const char* name)
    : socket_(socket),
      headroom_(headroom),
      chunkBytes_(chunkBytes),
      heldChunks_(heldChunks),
      ready_(std::move(ready)),
      thread_(startNamedThread(name, [this] { run(); })) {}

SocketReader::~SocketReader() { stop(); }

SocketReader::Taken SocketReader::take() {
  Taken taken;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (!chunks_.empty()) {
      taken.chunk = std::move(chunks_.front());
      chunks_.pop_front();
      wake = waitingForRoom_ && chunks_.size() <= heldChunks_ / 2;
    } else {
      taken.ended = ended_;
      taken.error = error_;
      wanted_ = true;
    }
  }
  if (wake) changed_.notify_one();
  return taken;
}

void SocketReader::giveBack(Bytes buffer) {
  std::lock_guard lock(mutex_);
  if (spares_.size() < heldChunks_ + 1) spares_.push_back(std::move(buffer));
}

void SocketReader::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  wait_.wake();
  if (thread_.joinable()) thread_.join();
}

void SocketReader::run() {
  for (;;) {
    Bytes buffer;
    {
      std::unique_lock lock(mutex_);
      if (chunks_.size() >= heldChunks_) {
        // Woken once half the chunks are taken, not for each one.
        waitingForRoom_ = true;
        changed_.wait(lock, [&] { return stopping_ || chunks_.size() <= heldChunks_ / 2; });
        waitingForRoom_ = false;
      }
      if (stopping_) return;
      if (!spares_.empty()) {
        buffer = std::move(spares_.back());
        spares_.pop_back();
      }
    }
    if (buffer.size() != headroom_ + chunkBytes_) buffer.resize(headroom_ + chunkBytes_);
    const std::optional<std::size_t> end = readChunk(buffer);
    if (!end) return;
    bool over = false;
    bool tell = false;
    {
      std::lock_guard lock(mutex_);
      if (*end > headroom_) chunks_.push_back({std::move(buffer), headroom_, *end});
      over = ended_ || error_.has_value();
      tell = wanted_ && (!chunks_.empty() || over);
      if (tell) wanted_ = false;
    }
    if (tell) ready_();
    if (over) return;
  }
}

std::optional<std::size_t> SocketReader::readChunk(Bytes& buffer) {
  std::size_t end = headroom_;
  for (;;) {
    const ssize_t count = ::recv(socket_, buffer.data() + end, buffer.size() - end, MSG_DONTWAIT);
    int error = count < 0 ? errno : 0;
    if (count > 0) {
      end += static_cast<std::size_t>(count);
      // A chunk goes out as soon as it is full or the socket has nothing
      // more at once.
      if (end == buffer.size()) return end;
      continue;
    }
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      if (end > headroom_) return end;
      error = waitForBytes();
      if (error < 0) return std::nullopt;
      if (error == 0) continue;
    }
    std::lock_guard lock(mutex_);
    if (count == 0)
      ended_ = true;
    else
      error_ = std::error_code(error, std::system_category());
    return end;
  }
}

int SocketReader::waitForBytes() {
  const int error = wait_.wait(socket_, POLLIN);
  std::lock_guard lock(mutex_);
  return stopping_ ? -1 : error;
}

}  // namespace quandrel::net
