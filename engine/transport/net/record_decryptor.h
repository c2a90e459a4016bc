#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/transport/net/record_opener.h"
#include "engine/transport/net/socket_reader.h"
#include "engine/transport/net/tls_support.h"
#include "engine/transport/network_error.h"
#include "runtime/bytes.h"

namespace quandrel::net {

// Decrypts an established TLS stream on a thread of its own, fed by a
// SocketReader (a second thread reading the socket), so that receiving a
// long transfer runs in three steps side by side: the kernel's copying out of
// the socket, the decryption, and the owner's handing of plaintext to its
// receivers.
//
// Contract:
// - From construction on, this object alone reads `ssl` (SSL_read) and
//   `bio`'s input, which holds the ciphertext not yet decrypted; it goes on
//   from what they hold. Every call it makes on `ssl` is made with
//   `sslMutex` held, and so must every call the owner still makes on `ssl`
//   (writing).
// - What the library writes while this object reads (a key update's answer,
//   an alert) does not go to `bio`'s output: it waits for takeOutput(), which
//   the owner calls with `sslMutex` held, before each write of its own and
//   when a take() says the library wrote, so that everything goes out in the
//   order the library wrote it.
// - Once the library has given out a whole record and holds nothing more
//   (a record boundary), this object opens the records itself (see
//   RecordOpener) when the suite allows, straight from the socket's chunks
//   into the pieces; then it calls `ssl` only to send an alert before failing
//   or to queue the key update the other side asked for, which goes out
//   with the owner's next write, as when the library reads.
// - Plaintext is taken with take(), in order, in pieces of `pieceBytes`
//   (setPieceBytes; shorter when a read ends before a piece is full). At
//   most `aheadBytes` of it (and one piece more) wait to be taken; then
//   decryption pauses, and so does the reader, then the socket.
// - After the stream's end (close_notify, or the socket's end) or a failure
//   (of decryption or of the socket), nothing more is decrypted; take()
//   reports it once the plaintext before it has been taken with it.
// - `ready` runs on one of the threads (never after stop() has returned)
//   once something can be taken after a take() that found nothing: at once
//   when decryption has to wait (for the socket, or for room) or is over,
//   otherwise once half of `aheadBytes` waits; and whenever the library
//   wrote while reading.
// - Pieces the owner is done with may be given back with take(): they are
//   filled again in place of new ones, so that a long transfer neither
//   allocates nor clears a piece per record. What a given-back piece held
//   is overwritten before it is taken again; the owner keeps no view into
//   it. At most `aheadBytes` of their room is kept.
// - stop() ends both threads (the destructor stops too); the socket stays
//   open, and `ssl` is the owner's alone again.
class RecordDecryptor {
public:
  struct Taken {
    std::deque<Bytes> pieces;
    std::size_t bytes = 0;  // in all the pieces
    // Nothing more will come: the other side ended the stream.
    bool ended = false;
    // Nothing more will come: decryption or the socket failed. The alert
    // the library wrote, if any, is in `bio`'s output.
    std::optional<NetworkError> error;
    // The library wrote to `bio`'s output since the last take().
    bool wrote = false;
  };

  // `name` names the decrypting thread; the reading thread is named
  // "stream-reader".
  RecordDecryptor(SSL* ssl, tls::BioChannel& bio, std::mutex& sslMutex, int socket, std::size_t pieceBytes,
                  std::size_t aheadBytes, std::function<void()> ready, const char* name);
  ~RecordDecryptor();
  RecordDecryptor(const RecordDecryptor&) = delete;
  RecordDecryptor& operator=(const RecordDecryptor&) = delete;

  // `done`: pieces taken before that the owner no longer needs (see above).
  Taken take(std::vector<Bytes> done = {});
  // What the library wrote while reading, in order; call with `sslMutex`
  // held.
  Bytes takeOutput();
  void setPieceBytes(std::size_t pieceBytes);
  void stop();
  // True once records are opened here rather than by the library. Any thread.
  bool opensRecords() const { return opening_.load(std::memory_order_relaxed); }

private:
  // What one turn of decryption found.
  struct Decrypted {
    std::deque<Bytes> pieces;
    std::size_t bytes = 0;
    int sslError = SSL_ERROR_NONE;  // why it stopped; none when `limit` was reached
    std::optional<NetworkError> error;
    bool wrote = false;
  };

  void run();
  // Decrypts what `bio_` and the library hold, up to `limit` bytes.
  Decrypted decrypt(std::size_t pieceBytes, std::size_t limit);
  // decrypt() once the records are opened here.
  Decrypted openRecords(std::size_t pieceBytes, std::size_t limit);
  // At a record boundary: opens the records here from now on if it can.
  void takeOverOpening();
  // A piece of `size` bytes to fill: a given-back one when there is one with
  // the room (only what lies past its old size is cleared), else a new one.
  Bytes freshPiece(std::size_t size);
  // Keeps `piece` (the decrypting thread's) to be filled again, while the
  // kept room stays within `aheadBytes_`.
  void keepSpare(Bytes piece);
  // Has the library send `alert` (in `decrypted`'s output) before failing.
  void sendAlert(std::uint8_t alert, Decrypted& decrypted);
  // Has the library answer the other side's key update; false if it cannot.
  bool answerKeyUpdate(Decrypted& decrypted);
  // Publishes a turn's result, telling the owner when `tellNow` (see
  // `ready`); false once nothing more will come.
  bool publish(Decrypted decrypted, bool tellNow);
  // Moves the reader's next chunk behind what is left in `bio_`: true when
  // there was one; otherwise notes the end or failure, or waits for the
  // reader (false then too, and the loop goes round again).
  bool feed();
  void finish(bool ended, std::optional<NetworkError> error);
  // Runs `ready` (after unlocking `lock`) when the library `wrote`, or when
  // the owner waits for something there is and the owner may be told `now`.
  void tellIfWanted(std::unique_lock<std::mutex>& lock, bool wrote, bool now);

  SSL* const ssl_;
  tls::BioChannel& bio_;
  std::mutex& sslMutex_;
  const std::size_t aheadBytes_;
  const std::function<void()> ready_;
  Bytes output_;  // guarded by sslMutex_
  // The decrypting thread's alone.
  std::unique_ptr<RecordOpener> opener_;
  bool openerTried_ = false;
  // Where a record is opened whose plaintext does not fit the piece.
  Bytes scratch_;
  // Given-back pieces moved here from `givenBack_`, and their room.
  std::vector<Bytes> spares_;
  std::size_t spareBytes_ = 0;
  std::atomic<bool> opening_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> pieces_;
  std::size_t heldBytes_ = 0;
  std::vector<Bytes> givenBack_;
  std::size_t givenBackBytes_ = 0;
  std::size_t pieceBytes_;
  bool ended_ = false;
  std::optional<NetworkError> error_;
  bool wrote_ = false;
  bool wanted_ = true;       // the owner found nothing at its last take()
  bool chunkReady_ = false;  // the reader has something since the last feed()
  // What the decrypting thread waits for, if anything: the others wake it
  // only for that, not for each change.
  bool waitingForRoom_ = false;
  bool waitingForChunk_ = false;
  bool stopping_ = false;

  SocketReader reader_;
  std::thread thread_;  // last: started once everything above is set up
};

}  // namespace quandrel::net
