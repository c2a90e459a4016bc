// StreamConnection: sealing the sends and writing them to the socket.
#include "engine/transport/net/stream_connection.h"
#include "runtime/io_section.h"

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

#include <asio/error.hpp>
#include <asio/post.hpp>

namespace quandrel::net {

namespace {

// Plaintext encrypted between two socket writes of one long send: the first
// batch is small, so that the socket is fed soon; later ones are larger,
// since the kernel's work per byte of a socket write falls steeply with its
// size (on loopback, a write of 512 KiB costs about three quarters of what
// four writes of 128 KiB cost).
constexpr std::size_t kWriteBatchBytes = 128 * 1024;
constexpr std::size_t kLargestWriteBatch = 512 * 1024;
// Sends up to this size, made on the queue's thread, are sealed together at
// the end of its turn; the plaintext waiting so is sealed at once when it
// reaches the largest batch.
constexpr std::size_t kCoalescedSendBytes = 16 * 1024;

}  // namespace

void StreamConnection::send(Bytes data, SendCompletion completion) {
  if (heldOrRefused(data, completion)) return;
  const bool onQueue = io_.get_executor().running_in_this_thread();
  if (data.size() <= kCoalescedSendBytes && onQueue) {
    waitingPlain_.insert(waitingPlain_.end(), data.begin(), data.end());
    waitingCompletions_.push_back(std::move(completion));
    if (waitingPlain_.size() >= kLargestWriteBatch) return sealWaiting();
    writeAtEndOfTurn();
    return;
  }
  // A longer send, or one from another thread, keeps its order behind the
  // short ones waiting, and goes out with them in the same socket write (a
  // binary record's length prefix is such a short send): one system call
  // rather than two.
  sealWaiting(/*flush=*/false);
  if (data.size() <= kWriteBatchBytes && onQueue) return sealForEndOfTurn(data, std::move(completion));
  writeRecord(std::move(data), std::move(completion));
}

void StreamConnection::sealForEndOfTurn(const Bytes& data, SendCompletion completion) {
  // Sealed at once (no copy of the plaintext waits), written with whatever
  // else this turn sends: a stream of such sends (file pieces) goes out in
  // a few large writes rather than one write each.
  if (!seal(data)) {
    postSend(std::move(completion), endedError());
    return;
  }
  sendMarks_.emplace_back(totalQueued_, std::move(completion));
  if (out_.size() - outOffset_ >= kLargestWriteBatch) return flushOutput();
  writeAtEndOfTurn();
}

void StreamConnection::writeAtEndOfTurn() {
  if (std::exchange(sealPosted_, true)) return;
  post([weak = weak()] {
    if (auto self = weak.lock()) {
      self->sealPosted_ = false;
      if (self->ended()) return;
      self->sealWaiting(/*flush=*/false);
      if (!self->ended()) self->flushOutput();
    }
  });
}

void StreamConnection::sealWaiting(bool flush) {
  if (waitingCompletions_.empty()) return;
  Bytes plain = std::exchange(waitingPlain_, Bytes());
  auto completions = std::exchange(waitingCompletions_, {});
  if (ended() || !seal(plain)) {
    const NetworkError error = endedError();
    for (auto& completion : completions) postSend(std::move(completion), error);
    return;
  }
  for (auto& completion : completions) sendMarks_.emplace_back(totalQueued_, std::move(completion));
  if (flush) flushOutput();
}

bool StreamConnection::seal(const Bytes& data) {
  // Room for all of its records at once (a record adds at most 22 bytes to
  // 16 KiB), rather than growing record by record; growing at least twofold,
  // so that many seals into one output do not each move it.
  const std::size_t needed = out_.size() + data.size() + data.size() / 512 + 64;
  if (needed > out_.capacity()) out_.reserve(std::max(needed, 2 * out_.capacity()));
  std::size_t offset = 0;
  while (offset < data.size()) {
    int result = 0;
    int sslError = SSL_ERROR_NONE;
    {
      std::lock_guard lock(sslMutex_);
      // What the library wrote while the decrypting thread read goes first.
      takeDivertedOutput();
      ERR_clear_error();
      result = SSL_write(ssl_.get(), data.data() + offset, static_cast<int>(data.size() - offset));
      if (result <= 0) sslError = SSL_get_error(ssl_.get(), result);
    }
    if (result <= 0) {
      fail(tls::secureChannelError(sslError));
      return false;
    }
    offset += static_cast<std::size_t>(result);
  }
  return true;
}

void StreamConnection::writeRecord(Bytes data, SendCompletion completion) {
  if (ended()) {
    postSend(std::move(completion), endedError());
    return;
  }
  if (!writer_ && data.size() > kWriteBatchBytes) startWriter();
  std::size_t offset = 0;
  while (offset < data.size()) {
    if (offset > 0) {
      // A long send goes out in batches, so that the socket is fed while
      // the rest is encrypted; each batch is still one write of many records.
      flushOutput();
      if (ended()) {
        postSend(std::move(completion), endedError());
        return;
      }
    }
    const std::size_t batch = offset == 0 ? kWriteBatchBytes : kLargestWriteBatch;
    const std::size_t chunk = std::min(data.size() - offset, batch);
    // Room for the whole batch's records at once (a record adds at most 22
    // bytes to 16 KiB), rather than growing record by record.
    out_.reserve(out_.size() + chunk + chunk / 512 + 64);
    int result = 0;
    int sslError = SSL_ERROR_NONE;
    {
      std::lock_guard lock(sslMutex_);
      // What the library wrote while the decrypting thread read goes first.
      takeDivertedOutput();
      ERR_clear_error();
      result = SSL_write(ssl_.get(), data.data() + offset, static_cast<int>(chunk));
      if (result <= 0) sslError = SSL_get_error(ssl_.get(), result);
    }
    if (result <= 0) {
      const NetworkError error = tls::secureChannelError(sslError);
      postSend(std::move(completion), error);
      fail(error);
      return;
    }
    offset += static_cast<std::size_t>(result);
  }
  sendMarks_.emplace_back(totalQueued_, std::move(completion));
  flushOutput();
}

void StreamConnection::startWriter() {
  writerBase_ = totalWritten_;
  writer_ = std::make_unique<SocketWriter>(
      socket_.native_handle(),
      [&io = io_, section = section_, weak = weak()](std::uint64_t written, std::optional<std::error_code> error) {
        asio::post(io, IoSection::exclusive(section, [weak, written, error] {
                     if (auto self = weak.lock()) self->writerReported(written, error);
                   }));
      },
      "stream-writer");
}

void StreamConnection::handToWriter() {
  if (outOffset_ == out_.size()) return;
  Bytes batch = writer_->spare();
  if (outOffset_ == 0) {
    // The next batch makes room for itself (see writeRecord): a short send
    // queued here holds no more memory than it needs.
    std::swap(batch, out_);
  } else {
    // Left over from a write made here before the writer came.
    batch.assign(out_.begin() + static_cast<std::ptrdiff_t>(outOffset_), out_.end());
    out_.clear();
    outOffset_ = 0;
  }
  writer_->write(std::move(batch));
}

void StreamConnection::writerReported(std::uint64_t written, std::optional<std::error_code> error) {
  if (ended()) return;
  if (error) {
    fail(tls::posixError(*error));
    return;
  }
  totalWritten_ = writerBase_ + written;
  completeWrittenSends();
}

void StreamConnection::completeWrittenSends() {
  while (!sendMarks_.empty() && sendMarks_.front().first <= totalWritten_) {
    postSend(std::move(sendMarks_.front().second), std::nullopt);
    sendMarks_.pop_front();
  }
}

void StreamConnection::flushOutput() {
  if (writer_ && socket_.is_open()) {
    handToWriter();
    // A send whose bytes were all written already (one without bytes) has
    // no report of the writer's still to come.
    completeWrittenSends();
    return;
  }
  if (writeWaiting_ || !socket_.is_open()) return;
  while (outOffset_ < out_.size()) {
    std::error_code error;
    const std::size_t written = socket_.write_some(asio::buffer(out_.data() + outOffset_, out_.size() - outOffset_),
                                                   error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      writeWaiting_ = true;
      socket_.async_wait(asio::ip::tcp::socket::wait_write,
                         IoSection::exclusive(section_, [weak = weak()](const std::error_code& error) {
                           auto self = weak.lock();
                           if (!self) return;
                           self->writeWaiting_ = false;
                           if (error || self->ended()) return;
                           self->flushOutput();
                         }));
      break;
    }
    if (error) {
      fail(tls::posixError(error));
      return;
    }
    outOffset_ += written;
    totalWritten_ += written;
  }
  completeWrittenSends();
  if (outOffset_ == out_.size()) {
    out_.clear();
    outOffset_ = 0;
  } else if (outOffset_ > (1u << 20) && outOffset_ * 2 > out_.size()) {
    out_.erase(out_.begin(), out_.begin() + outOffset_);
    outOffset_ = 0;
  }
}

void StreamConnection::takeDivertedOutput() {
  if (!decryptor_) return;
  const Bytes diverted = decryptor_->takeOutput();
  out_.insert(out_.end(), diverted.begin(), diverted.end());
  totalQueued_ += diverted.size();
}

void StreamConnection::flushDivertedOutput() {
  {
    std::lock_guard lock(sslMutex_);
    takeDivertedOutput();
  }
  flushOutput();
}

}  // namespace quandrel::net
