// StreamConnection: reading the socket, decrypting, and serving the receives.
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

// The buffer the socket is read into; it bounds the bytes held undecrypted.
constexpr std::size_t kSocketBufferBytes = 256 * 1024;
// The socket is read only into at least this much room, so that a receiver
// that lags behind costs few large reads rather than one small read per
// record it takes.
constexpr std::size_t kSmallestSocketRead = 64 * 1024;
// Unread bytes move to the front of the buffer only when at most this many
// are left, so that making room stays cheap. More than one whole record (16
// KiB and its overhead): when more is left, a record is ready to decrypt.
constexpr std::size_t kLargestMove = 32 * 1024;
// The smallest piece plaintext is read into: one full record.
constexpr std::size_t kSmallestPiece = 16 * 1024;
// Plaintext the decrypting thread (see RecordDecryptor) runs ahead of this
// queue by at most: enough for the queue to take it in few hand-offs (it is
// told once half of it waits: about twice per MiB of a long transfer), and
// for either side to go on through the other's short stalls.
constexpr std::size_t kDecryptAheadBytes = 1024 * 1024;

// Pieces copied out and kept for the decrypting thread until its next
// hand-off: more than it holds ahead (1 MiB in pieces of 16 KiB).
constexpr std::size_t kDonePiecesKept = 128;

static_assert(kSocketBufferBytes - kLargestMove >= kSmallestSocketRead);

}  // namespace

void StreamConnection::readSocket() {
  // Reached again from inside processing (serveReceives): the loop below
  // takes another turn anyway, so there is nothing to do here.
  if (pulling_) return;
  pulling_ = true;
  for (;;) {
    if (reading_ || ended() || peerClosed_ || socketEof_ || plaintextFull()) break;
    if (!pullSocket()) break;
    // What arrived is handled before the socket is asked again, so a
    // message is not held back by the read that finds nothing more.
    process();
  }
  pulling_ = false;
}

bool StreamConnection::pullSocket() {
  // Reads straight into the library's input until a read comes back short
  // or the buffer has no room. Only a read that found nothing arms the wait:
  // readiness is edge-triggered, so a wait armed while data is still queued
  // might never fire.
  if (decryptor_) return pullDecrypted();
  bool gotSomething = false;
  Bytes& input = bio_.input;
  if (input.size() != kSocketBufferBytes) input.resize(kSocketBufferBytes);
  for (;;) {
    if (input.size() - bio_.inputEnd < kSmallestSocketRead) {
      // Undecrypted records wait here until the receiver makes room for
      // their plaintext; taking them makes room in this buffer too.
      if (bio_.available() > kLargestMove) break;
      // What is left of the last record moves to the front.
      std::memmove(input.data(), input.data() + bio_.inputOffset, bio_.available());
      bio_.inputEnd -= bio_.inputOffset;
      bio_.inputOffset = 0;
    }
    const std::size_t before = bio_.inputEnd;
    const std::size_t room = input.size() - before;
    std::error_code error;
    const std::size_t count = socket_.read_some(asio::buffer(input.data() + before, room), error);
    if (!error) bio_.inputEnd = before + count;
    if (error == asio::error::would_block || error == asio::error::try_again) {
      armReadWait();
      return gotSomething;
    }
    if (error == asio::error::eof) {
      // The other side closed its socket: what it sent before still counts.
      socketEof_ = true;
      return true;
    }
    if (error) {
      fail(tls::posixError(error));
      return false;
    }
    gotSomething = true;
    if (count < room) break;
    // The kernel held more than a whole read: a long transfer is coming in,
    // and reading and decrypting it on threads of their own lets them run
    // beside each other and beside this queue.
    if (!decryptor_ && room >= kSmallestSocketRead && !handshaking_ && established()) startDecryptor();
    if (decryptor_) break;
  }
  return gotSomething;
}

void StreamConnection::startDecryptor() {
  decryptor_ = std::make_unique<RecordDecryptor>(
      ssl_.get(), bio_, sslMutex_, socket_.native_handle(), pieceBytes_, kDecryptAheadBytes,
      [&io = io_, section = section_, weak = weak()] {
        asio::post(io, IoSection::exclusive(section, [weak] {
                     if (auto self = weak.lock()) self->decryptorReady();
                   }));
      },
      "stream-decrypt");
}

bool StreamConnection::pullDecrypted() {
  // The decrypting thread's pieces are taken in batches: not while this
  // queue still holds half of what it may run ahead, so that not every
  // receive takes that thread's lock.
  if (plainBytes_ * 2 > readAhead_) return false;
  RecordDecryptor::Taken taken = decryptor_->take(std::exchange(donePieces_, {}));
  if (taken.wrote) flushDivertedOutput();
  if (ended()) return false;
  if (taken.error) {
    fail(*taken.error);
    return false;
  }
  const bool gotSomething = !taken.pieces.empty();
  for (Bytes& piece : taken.pieces) plain_.push_back(std::move(piece));
  plainBytes_ += taken.bytes;
  if (taken.ended) {
    peerClosed_ = true;
    return true;
  }
  if (!gotSomething) armReadWait();
  return gotSomething;
}

void StreamConnection::decryptorReady() {
  if (ended()) return;
  // What the library wrote while reading (a key update's answer) goes out.
  flushDivertedOutput();
  if (!reading_ || ended()) return;
  reading_ = false;
  readSocket();
}

void StreamConnection::armReadWait() {
  reading_ = true;
  // The decrypting thread says when there is more (decryptorReady).
  if (decryptor_) return;
  socket_.async_wait(asio::ip::tcp::socket::wait_read,
                     IoSection::exclusive(section_, [weak = weak()](const std::error_code& error) {
                       auto self = weak.lock();
                       if (!self) return;
                       self->reading_ = false;
                       if (self->ended()) return;
                       if (error) {
                         self->fail(tls::posixError(error));
                         return;
                       }
                       self->readSocket();
                     }));
}

void StreamConnection::process() {
  if (handshaking_) {
    driveHandshake();
    if (handshaking_ && socketEof_ && !ended()) {
      fail(NetworkError::posix(ECONNRESET));
      return;
    }
  }
  // A receiveInto waiting takes the records straight into its buffer.
  if (!handshaking_ && !ended() && !intoWaiting()) readPlaintext();
  if (!ended()) serveReceives();
}

void StreamConnection::readPlaintext() {
  // Once the decrypting thread runs, plaintext comes from it alone.
  if (decryptor_) return;
  // Each piece is sized for the receives being made, so that it can usually
  // be handed to one of them whole instead of being copied again.
  while (!ended() && !peerClosed_ && !plaintextFull()) {
    // Read into the kept scratch buffer: a small record is then copied out at
    // its own size, and only a large piece gives the buffer away.
    Bytes& piece = readScratch_;
    if (piece.size() != pieceBytes_) piece.resize(pieceBytes_);
    std::size_t filled = 0;
    int sslError = SSL_ERROR_NONE;
    // A read that succeeds leaves no error behind: one clearing serves them all.
    ERR_clear_error();
    while (filled < piece.size()) {
      const std::size_t want = std::min<std::size_t>(piece.size() - filled, 1u << 30);
      const int result = SSL_read(ssl_.get(), piece.data() + filled, static_cast<int>(want));
      if (result <= 0) {
        sslError = SSL_get_error(ssl_.get(), result);
        break;
      }
      filled += static_cast<std::size_t>(result);
    }
    if (filled > 0) {
      plainBytes_ += filled;
      if (!plain_.empty() && plain_.back().size() + filled <= pieceBytes_) {
        // A short read joins the piece before it, so that small records do
        // not each hold a piece of their own.
        plain_.back().insert(plain_.back().end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(filled));
      } else if (filled * 2 < piece.size()) {
        plain_.emplace_back(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(filled));
      } else {
        piece.resize(filled);
        plain_.push_back(std::move(piece));
        piece = Bytes();
      }
    }
    if (sslError == SSL_ERROR_NONE) continue;
    if (!readStopped(sslError)) return;
    break;
  }
  // Reading may answer the other side (a key update).
  flushOutput();
}

bool StreamConnection::readStopped(int sslError) {
  if (sslError == SSL_ERROR_WANT_READ) {
    // Nothing more will come after the socket's end (closed without
    // close_notify, or cut mid-record): the stream is over all the same.
    if (socketEof_) peerClosed_ = true;
    return true;
  }
  if (sslError == SSL_ERROR_ZERO_RETURN) {
    peerClosed_ = true;
    return true;
  }
  fail(tls::secureChannelError(sslError));
  return false;
}

int StreamConnection::decryptInto(Bytes& buffer, std::size_t limit) {
  ERR_clear_error();
  while (buffer.size() < limit) {
    // The buffer grows by at most a record at a time, so that what is
    // zeroed by growing it is still in the cache when the record lands.
    const std::size_t filled = buffer.size();
    const std::size_t want = std::min(limit - filled, kSmallestPiece);
    buffer.resize(filled + want);
    const int result = SSL_read(ssl_.get(), buffer.data() + filled, static_cast<int>(want));
    buffer.resize(filled + static_cast<std::size_t>(std::max(result, 0)));
    if (result <= 0) return SSL_get_error(ssl_.get(), result);
  }
  return SSL_ERROR_NONE;
}

void StreamConnection::appendPlaintext(Bytes& buffer, std::size_t count) {
  while (count > 0 && !plain_.empty()) {
    const Bytes& front = plain_.front();
    const std::size_t take = std::min(count, front.size() - plainOffset_);
    const auto from = front.begin() + static_cast<std::ptrdiff_t>(plainOffset_);
    buffer.insert(buffer.end(), from, from + static_cast<std::ptrdiff_t>(take));
    plainOffset_ += take;
    plainBytes_ -= take;
    count -= take;
    if (plainOffset_ == front.size()) {
      retireFront();
      plainOffset_ = 0;
    }
  }
}

void StreamConnection::retireFront() {
  // The decrypting thread fills a piece given back again rather than
  // allocating and clearing a new one.
  if (decryptor_ && donePieces_.size() < kDonePiecesKept) donePieces_.push_back(std::move(plain_.front()));
  plain_.pop_front();
}

bool StreamConnection::serveInto(PendingReceive& next) {
  Bytes& buffer = next.into;
  const std::size_t start = buffer.size();
  const std::size_t limit = start + std::max<std::size_t>(next.maximumLength, 1);
  if (plainBytes_ > 0) appendPlaintext(buffer, limit - start);
  const bool more = !decryptor_ && (bio_.available() > 0 || SSL_pending(ssl_.get()) > 0 || socketEof_);
  if (buffer.size() < limit && plainBytes_ == 0 && more && !peerClosed_ && !handshaking_) {
    const int sslError = decryptInto(buffer, limit);
    if (sslError != SSL_ERROR_NONE) {
      if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_ZERO_RETURN) buffer.resize(start);
      if (!readStopped(sslError)) return false;
    }
  }
  const bool atEnd = buffer.size() == start;
  if (atEnd && !(peerClosed_ && plainBytes_ == 0)) return false;
  postReceive(std::move(next.completion), std::move(buffer), atEnd, std::nullopt);
  return true;
}

Bytes StreamConnection::takePlaintext(std::size_t maximumLength) {
  Bytes& front = plain_.front();
  const std::size_t inFront = front.size() - plainOffset_;
  Bytes content;
  if (plainOffset_ == 0 && inFront <= maximumLength) {
    content = std::move(front);
    plain_.pop_front();
  } else {
    const std::size_t count = std::min(inFront, maximumLength);
    const auto from = front.begin() + static_cast<std::ptrdiff_t>(plainOffset_);
    content.assign(from, from + static_cast<std::ptrdiff_t>(count));
    plainOffset_ += count;
    if (plainOffset_ == front.size()) {
      retireFront();
      plainOffset_ = 0;
    }
  }
  // Room left in this receive: the pieces after it join (a copy, but fewer
  // and fuller receives).
  while (content.size() < maximumLength && !plain_.empty()) {
    Bytes& next = plain_.front();
    const std::size_t count = std::min(next.size(), maximumLength - content.size());
    content.insert(content.end(), next.begin(), next.begin() + static_cast<std::ptrdiff_t>(count));
    if (count == next.size()) {
      retireFront();
    } else {
      plainOffset_ = count;
      break;
    }
  }
  plainBytes_ -= content.size();
  return content;
}

void StreamConnection::serveReceives() {
  while (!receives_.empty()) {
    PendingReceive& next = receives_.front();
    if (next.appends) {
      if (!serveInto(next)) break;
    } else if (plainBytes_ > 0) {
      postReceive(std::move(next.completion), takePlaintext(std::max<std::size_t>(next.maximumLength, 1)), false,
                  std::nullopt);
    } else if (peerClosed_) {
      postReceive(std::move(next.completion), {}, true, std::nullopt);
    } else {
      break;
    }
    receives_.pop_front();
  }
  // Reading straight into a receiver's buffer may have answered the other
  // side (a key update); that goes out only after the receive is completed,
  // so that a failing write cannot take back bytes already received.
  if (!ended()) flushOutput();
  // Room again: take what the library and the socket still hold.
  if (ended()) return;
  if (!handshaking_ && !plaintextFull()) {
    if (!decryptor_ && !peerClosed_ && !intoWaiting() &&
        (bio_.available() > 0 || SSL_pending(ssl_.get()) > 0 || socketEof_)) {
      readPlaintext();
      if (!receives_.empty() && (plainBytes_ > 0 || peerClosed_)) {
        serveReceives();
        return;
      }
    }
    readSocket();
  }
}

void StreamConnection::usePieceBytes(std::size_t pieceBytes) {
  // Receives usually ask for the same size: the decrypting thread's lock is
  // taken only when it changes.
  if (pieceBytes == pieceBytes_) return;
  pieceBytes_ = pieceBytes;
  if (decryptor_) decryptor_->setPieceBytes(pieceBytes_);
}

void StreamConnection::receive(std::size_t maximumLength, ReceiveCompletion completion) {
  if (ended()) {
    postReceive(std::move(completion), {}, false, endedError());
    return;
  }
  // Plaintext is read in pieces of the size receives ask for.
  usePieceBytes(std::max(kSmallestPiece, std::min(maximumLength, options_.bufferLimit)));
  receives_.push_back({maximumLength, std::move(completion)});
  if (!handshaking_ && established()) serveReceives();
}

void StreamConnection::receiveInto(Bytes buffer, std::size_t maximumLength, ReceiveCompletion completion) {
  if (ended()) {
    postReceive(std::move(completion), std::move(buffer), false, endedError());
    return;
  }
  // This receiver collects long messages in its own buffers: from now on
  // little is decrypted ahead of it (also for its plain receives, which
  // usually take just the start of the next message), in record-sized
  // pieces.
  usePieceBytes(kSmallestPiece);
  readAhead_ = std::min(kSmallestPiece, options_.bufferLimit);
  if (!decryptor_ && maximumLength >= kSocketBufferBytes && established() && !handshaking_) startDecryptor();
  receives_.push_back({maximumLength, std::move(completion), true, std::move(buffer)});
  if (!handshaking_ && established()) serveReceives();
}

}  // namespace quandrel::net
