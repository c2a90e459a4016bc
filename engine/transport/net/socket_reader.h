#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/transport/net/socket_thread.h"
#include "runtime/bytes.h"

namespace quandrel::net {

// Reads a connected socket on a thread of its own, so that the kernel's part
// of receiving (copying out of the socket, and sending the acknowledgements
// that let the other side go on) runs beside the work of the thread that
// takes the bytes (decryption) instead of before it.
//
// Contract:
// - Bytes are taken with take() in the order they arrived, in chunks of at
//   most `chunkBytes`. Each chunk's buffer is `headroom + chunkBytes` long
//   and its bytes start at `headroom`, so the taker can put a few bytes of
//   its own in front without moving the chunk.
// - At most `heldChunks` chunks wait to be taken; the reader then stops
//   reading, and the socket's own buffer and the other side wait, until
//   half of them have been taken (so that it is woken once for several).
// - `ready` runs on the reader's thread, never after stop() has returned,
//   once a chunk, the end or a failure can be taken after a take() that found
//   nothing (and for the first one): a taker that is still busy with earlier
//   chunks comes back to take() by itself and is not told again, so that a
//   long transfer costs few hand-offs to the taking thread.
// - After the stream's end or a failure, nothing more is read; take() gives
//   the chunks read before it first.
// - stop() ends the thread (the destructor stops too). Neither closes the
//   socket. The socket may be non-blocking: the reader waits for bytes itself.
class SocketReader {
public:
  struct Chunk {
    Bytes buffer;           // empty when nothing was taken
    std::size_t begin = 0;  // the bytes read are [begin, end) of `buffer`
    std::size_t end = 0;
  };
  // What take() found.
  struct Taken {
    std::optional<Chunk> chunk;             // the next chunk, if one is there
    bool ended = false;                     // no chunk left and the other side closed its end
    std::optional<std::error_code> error;   // no chunk left and reading failed
  };

  // `name` names the thread (at most 15 characters are kept).
  SocketReader(int socket, std::size_t headroom, std::size_t chunkBytes, std::size_t heldChunks,
               std::function<void()> ready, const char* name);
  ~SocketReader();
  SocketReader(const SocketReader&) = delete;
  SocketReader& operator=(const SocketReader&) = delete;

  Taken take();
  // A buffer that take() gave out and whose bytes are no longer needed.
  void giveBack(Bytes buffer);
  void stop();

private:
  void run();
  // Reads one chunk into `buffer`, noting the stream's end or a failure;
  // the chunk's end, or none when stopped.
  std::optional<std::size_t> readChunk(Bytes& buffer);
  // Waits until the socket has bytes or the reader is woken: 0 to read on,
  // -1 when stopping, or the error of the wait.
  int waitForBytes();

  const int socket_;
  const std::size_t headroom_;
  const std::size_t chunkBytes_;
  const std::size_t heldChunks_;
  const std::function<void()> ready_;
  SocketWait wait_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_;
  std::vector<Bytes> spares_;
  bool stopping_ = false;
  bool ended_ = false;
  std::optional<std::error_code> error_;
  // The taker found nothing at its last take() and waits for `ready`.
  bool wanted_ = true;
  bool waitingForRoom_ = false;

  std::thread thread_;  // last: started once everything above is set up
};

}  // namespace quandrel::net
