#include "engine/transport/net/record_decryptor.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace quandrel::net {

namespace {

// Room in front of each chunk the socket is read into: more than what is
// left of a record that a chunk ended in the middle of (at most one whole
// record, 16 KiB and its overhead), so that it can be put in front of the
// next chunk instead of the chunk being moved.
constexpr std::size_t kRecordRestBytes = 32 * 1024;
// The chunks the socket is read into, and how many wait at most: the reader
// is woken again once half of them are taken, so more of them cost fewer
// wake-ups of the reader (and fewer hand-offs from this thread, the busiest
// of a long transfer), at 256 KiB of memory each.
constexpr std::size_t kCiphertextChunkBytes = 224 * 1024;
constexpr std::size_t kCiphertextChunks = 8;

}  // namespace

RecordDecryptor::RecordDecryptor(SSL* ssl, tls::BioChannel& bio, std::mutex& sslMutex, int socket,
                                 std::size_t pieceBytes, std::size_t aheadBytes, std::function<void()> ready,
                                 const char* name)
    : ssl_(ssl),
      bio_(bio),
      sslMutex_(sslMutex),
      aheadBytes_(std::max<std::size_t>(aheadBytes, 1)),
      ready_(std::move(ready)),
      pieceBytes_(std::max<std::size_t>(pieceBytes, 1)),
      reader_(
          socket, kRecordRestBytes, kCiphertextChunkBytes, kCiphertextChunks,
          [this] {
            bool waiting = false;
            {
              std::lock_guard lock(mutex_);
              chunkReady_ = true;
              waiting = waitingForChunk_;
            }
            if (waiting) changed_.notify_all();
          },
          "stream-reader"),
      thread_(startNamedThread(name, [this] { run(); })) {}

RecordDecryptor::~RecordDecryptor() { stop(); }

RecordDecryptor::Taken RecordDecryptor::take(std::vector<Bytes> done) {
  Taken taken;
  bool waiting = false;
  {
    std::lock_guard lock(mutex_);
    for (Bytes& piece : done) {
      if (givenBackBytes_ + piece.capacity() > aheadBytes_) break;
      givenBackBytes_ += piece.capacity();
      givenBack_.push_back(std::move(piece));
    }
    taken.pieces = std::move(pieces_);
    pieces_.clear();
    taken.bytes = std::exchange(heldBytes_, 0);
    taken.wrote = std::exchange(wrote_, false);
    taken.ended = ended_;
    taken.error = error_;
    if (taken.pieces.empty() && !ended_ && !error_) wanted_ = true;
    waiting = waitingForRoom_;
  }
  // Room again; the decrypting thread is woken only when it waits for it.
  if (waiting) changed_.notify_all();
  return taken;
}

void RecordDecryptor::setPieceBytes(std::size_t pieceBytes) {
  std::lock_guard lock(mutex_);
  pieceBytes_ = std::max<std::size_t>(pieceBytes, 1);
}

void RecordDecryptor::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.stop();
  if (thread_.joinable()) thread_.join();
}

void RecordDecryptor::run() {
  for (;;) {
    std::size_t pieceBytes = 0;
    std::size_t room = 0;
    {
      std::unique_lock lock(mutex_);
      waitingForRoom_ = true;
      changed_.wait(lock, [&] { return stopping_ || heldBytes_ < aheadBytes_; });
      waitingForRoom_ = false;
      if (stopping_) return;
      pieceBytes = pieceBytes_;
      room = aheadBytes_ - heldBytes_;
      if (!givenBack_.empty()) {
        for (Bytes& piece : givenBack_) keepSpare(std::move(piece));
        givenBack_.clear();
        givenBackBytes_ = 0;
      }
    }
    Decrypted decrypted = decrypt(pieceBytes, room);
    const bool wantsMore = decrypted.sslError == SSL_ERROR_WANT_READ;
    // While ciphertext keeps coming, the owner is told only once a good
    // share of what may wait is there: fewer hand-offs to its thread.
    if (!publish(std::move(decrypted), !wantsMore)) return;
    if (wantsMore && !feed()) {
      std::lock_guard lock(mutex_);
      if (ended_ || error_) return;
    }
  }
}

RecordDecryptor::Decrypted RecordDecryptor::decrypt(std::size_t pieceBytes, std::size_t limit) {
  if (opener_) return openRecords(pieceBytes, limit);
  Decrypted decrypted;
  std::lock_guard ssl(sslMutex_);
  const std::uint64_t written = bio_.written;
  // What the library writes while reading waits here for the owner, which
  // puts it in order with its own writes.
  bio_.divertedOutput = &output_;
  // A read that succeeds leaves no error behind: one clearing serves them all.
  ERR_clear_error();
  while (decrypted.bytes < limit) {
    Bytes piece(pieceBytes);
    std::size_t filled = 0;
    int sslError = SSL_ERROR_NONE;
    while (filled < piece.size()) {
      const std::size_t want = std::min<std::size_t>(piece.size() - filled, 1u << 30);
      const int result = SSL_read(ssl_, piece.data() + filled, static_cast<int>(want));
      if (result <= 0) {
        sslError = SSL_get_error(ssl_, result);
        break;
      }
      filled += static_cast<std::size_t>(result);
      // A whole record given out and nothing of the next one read.
      if (!openerTried_ && SSL_pending(ssl_) == 0) {
        takeOverOpening();
        if (opener_) break;
      }
    }
    if (filled > 0) {
      // A short piece is copied at its own size rather than holding a
      // whole piece's memory.
      if (filled * 2 < piece.size())
        piece = Bytes(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(filled));
      else
        piece.resize(filled);
      decrypted.bytes += filled;
      decrypted.pieces.push_back(std::move(piece));
    }
    if (opener_) break;
    if (sslError != SSL_ERROR_NONE) {
      decrypted.sslError = sslError;
      // The error queue is this thread's: it is read here.
      if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_ZERO_RETURN)
        decrypted.error = tls::secureChannelError(sslError);
      break;
    }
  }
  bio_.divertedOutput = nullptr;
  decrypted.wrote = bio_.written != written;
  return decrypted;
}

void RecordDecryptor::takeOverOpening() {
  openerTried_ = true;
  opener_ = RecordOpener::fromConnection(ssl_);
  if (!opener_) return;
  scratch_.resize(RecordOpener::kLargestOpenedBytes);
  opening_.store(true, std::memory_order_relaxed);
}

RecordDecryptor::Decrypted RecordDecryptor::openRecords(std::size_t pieceBytes, std::size_t limit) {
  Decrypted decrypted;
  Bytes piece;
  std::size_t filled = 0;
  const auto finishPiece = [&] {
    if (filled == 0) return;
    if (filled * 2 < pieceBytes) {
      // A short piece is copied at its own size; the large one is filled again.
      Bytes large = std::exchange(piece, Bytes(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(filled)));
      keepSpare(std::move(large));
    } else {
      piece.resize(filled);
    }
    decrypted.bytes += filled;
    decrypted.pieces.push_back(std::exchange(piece, Bytes()));
    filled = 0;
  };
  while (decrypted.bytes < limit) {
    const ByteSpan input(bio_.input.data() + bio_.inputOffset, bio_.available());
    const std::size_t need = opener_->roomFor(input);
    // Room only for a whole record: otherwise nothing is written.
    bool direct = false;
    std::uint8_t* out = nullptr;
    std::size_t room = 0;
    if (need > 0) {
      // One byte more than a piece holds: a record that fills the piece puts
      // its content type there.
      if (piece.empty()) piece = freshPiece(pieceBytes + 1);
      direct = need <= piece.size() - filled;
      out = direct ? piece.data() + filled : scratch_.data();
      room = direct ? piece.size() - filled : scratch_.size();
    }
    const RecordOpener::Opened opened = opener_->open(input, out, room);
    if (opened.outcome == RecordOpener::Outcome::needMore) {
      decrypted.sslError = SSL_ERROR_WANT_READ;
      break;
    }
    bio_.inputOffset += opened.consumed;
    if (bio_.inputOffset == bio_.inputEnd) bio_.inputOffset = bio_.inputEnd = 0;
    if (opened.outcome == RecordOpener::Outcome::data && direct) {
      filled += opened.bytes;
    } else if (opened.outcome == RecordOpener::Outcome::data) {
      // Split over this piece and the next ones.
      for (std::size_t copied = 0; copied < opened.bytes;) {
        if (piece.empty()) piece = freshPiece(pieceBytes + 1);
        const std::size_t count = std::min(opened.bytes - copied, pieceBytes - filled);
        std::memcpy(piece.data() + filled, scratch_.data() + copied, count);
        filled += count;
        copied += count;
        if (filled == pieceBytes) finishPiece();
      }
    } else if (opened.outcome == RecordOpener::Outcome::ended) {
      decrypted.sslError = SSL_ERROR_ZERO_RETURN;
      break;
    } else if (opened.outcome == RecordOpener::Outcome::failed) {
      decrypted.sslError = SSL_ERROR_SSL;
      decrypted.error = opened.error;
      if (opened.alert) sendAlert(*opened.alert, decrypted);
      break;
    } else if (opened.updateRequested && !answerKeyUpdate(decrypted)) {
      decrypted.sslError = SSL_ERROR_SSL;
      decrypted.error = NetworkError::tls(SSL_ERROR_SSL, "the other side's key update could not be answered");
      sendAlert(SSL_AD_INTERNAL_ERROR, decrypted);
      break;
    }
    if (filled >= pieceBytes) finishPiece();
  }
  finishPiece();
  return decrypted;
}

Bytes RecordDecryptor::freshPiece(std::size_t size) {
  while (!spares_.empty()) {
    Bytes piece = std::move(spares_.back());
    spares_.pop_back();
    spareBytes_ -= piece.capacity();
    if (piece.capacity() < size) continue;  // kept for smaller pieces than these
    piece.resize(size);
    return piece;
  }
  return Bytes(size);
}

void RecordDecryptor::keepSpare(Bytes piece) {
  if (piece.capacity() == 0 || spareBytes_ + piece.capacity() > aheadBytes_) return;
  spareBytes_ += piece.capacity();
  spares_.push_back(std::move(piece));
}

void RecordDecryptor::sendAlert(std::uint8_t alert, Decrypted& decrypted) {
  std::lock_guard ssl(sslMutex_);
  const std::uint64_t written = bio_.written;
  bio_.divertedOutput = &output_;
  ERR_clear_error();
  SSL_send_fatal_alert(ssl_, alert);
  ERR_clear_error();
  bio_.divertedOutput = nullptr;
  decrypted.wrote = decrypted.wrote || bio_.written != written;
}

bool RecordDecryptor::answerKeyUpdate(Decrypted& decrypted) {
  std::lock_guard ssl(sslMutex_);
  const std::uint64_t written = bio_.written;
  bio_.divertedOutput = &output_;
  ERR_clear_error();
  // Queued: it goes out with the owner's next write, before its data.
  const bool queued = SSL_key_update(ssl_, SSL_KEY_UPDATE_NOT_REQUESTED) == 1;
  ERR_clear_error();
  bio_.divertedOutput = nullptr;
  decrypted.wrote = decrypted.wrote || bio_.written != written;
  return queued;
}

bool RecordDecryptor::publish(Decrypted decrypted, bool tellNow) {
  std::unique_lock lock(mutex_);
  for (Bytes& piece : decrypted.pieces) pieces_.push_back(std::move(piece));
  heldBytes_ += decrypted.bytes;
  if (decrypted.sslError == SSL_ERROR_ZERO_RETURN) ended_ = true;
  if (decrypted.error) error_ = std::move(decrypted.error);
  const bool over = ended_ || error_;
  tellIfWanted(lock, decrypted.wrote, tellNow || over || heldBytes_ >= aheadBytes_ / 2);
  return !over;
}

Bytes RecordDecryptor::takeOutput() { return std::exchange(output_, Bytes()); }

bool RecordDecryptor::feed() {
  SocketReader::Taken taken = reader_.take();
  if (taken.chunk) {
    SocketReader::Chunk& chunk = *taken.chunk;
    std::lock_guard ssl(sslMutex_);
    const std::size_t left = bio_.available();
    if (left > chunk.begin) {
      // More than a record undecrypted after the library asked for more:
      // cannot happen with a working library; the stream cannot go on.
      finish(false, NetworkError::tls(SSL_ERROR_SSL, "a record does not fit the read buffer"));
      return false;
    }
    std::memcpy(chunk.buffer.data() + chunk.begin - left, bio_.input.data() + bio_.inputOffset, left);
    reader_.giveBack(std::exchange(bio_.input, std::move(chunk.buffer)));
    bio_.inputOffset = chunk.begin - left;
    bio_.inputEnd = chunk.end;
    return true;
  }
  if (taken.error) {
    finish(false, tls::posixError(*taken.error));
    return false;
  }
  if (taken.ended) {
    // What is left of a record cut off by the socket's end can never be
    // read: the stream is over all the same.
    finish(true, std::nullopt);
    return false;
  }
  std::unique_lock lock(mutex_);
  if (!chunkReady_) {
    // Waiting for the socket: what was decrypted goes to the owner first.
    tellIfWanted(lock, false, true);
    lock.lock();
  }
  waitingForChunk_ = true;
  changed_.wait(lock, [&] { return stopping_ || chunkReady_; });
  waitingForChunk_ = false;
  chunkReady_ = false;
  return false;
}

void RecordDecryptor::finish(bool ended, std::optional<NetworkError> error) {
  std::unique_lock lock(mutex_);
  ended_ = ended_ || ended;
  if (error && !error_) error_ = std::move(error);
  tellIfWanted(lock, false, true);
}

void RecordDecryptor::tellIfWanted(std::unique_lock<std::mutex>& lock, bool wrote, bool now) {
  wrote_ = wrote_ || wrote;
  bool tell = wrote;
  if (now && wanted_ && (heldBytes_ > 0 || ended_ || error_)) {
    wanted_ = false;
    tell = true;
  }
  lock.unlock();
  if (tell) ready_();
}

}  // namespace quandrel::net
