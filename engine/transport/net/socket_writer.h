#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/uio.h>

#include "engine/transport/net/socket_thread.h"
#include "runtime/bytes.h"

namespace quandrel::net {

// Writes bytes to a connected socket on a thread of its own, so that the
// kernel's part of sending (copying into the socket and, on loopback, the
// receiving side's TCP work as well) runs beside the work of the thread that
// produces the bytes (encryption) instead of after it.
//
// Contract:
// - Buffers are written whole and in the order given to write().
// - `report` runs on the writer's thread, never after stop() has returned:
//   with the count of bytes written so far (every byte of every buffer
//   counted, growing) each time some were written; or once with the error
//   that stopped writing, after which nothing more is written or reported.
// - stop() ends the thread and gives back, in order, every byte not yet
//   written; the socket is then the caller's alone again. The destructor
//   stops too. Neither closes the socket.
// - The socket may be non-blocking: the writer waits for room itself.
class SocketWriter {
public:
  using Report = std::function<void(std::uint64_t written, std::optional<std::error_code> error)>;

  // `name` names the thread (at most 15 characters are kept).
  SocketWriter(int socket, Report report, const char* name);
  ~SocketWriter();
  SocketWriter(const SocketWriter&) = delete;
  SocketWriter& operator=(const SocketWriter&) = delete;

  // Queues `buffer` (not empty) behind what is queued.
  void write(Bytes buffer);

  // A buffer to fill for a later write(): empty, often with room left from
  // one already written.
  Bytes spare();

  // Ends the thread; the bytes not written, in order. Later calls give none.
  Bytes stop();

private:
  void run();
  // Hands `parts` (the front of the queue) to the socket in one call,
  // waiting for room first when it has none: the count of bytes it took
  // (reported), or nothing when stopped or failed.
  std::optional<std::size_t> writeGathered(std::span<iovec> parts);
  // Drops the first `sent` queued bytes, keeping emptied buffers as spares.
  void retire(std::size_t sent);
  // Waits until the socket takes bytes or the writer is woken; false when
  // the writer is to stop (or the wait failed, which is reported).
  bool waitForRoom();

  const int socket_;
  const Report report_;
  SocketWait wait_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> queued_;
  std::size_t frontOffset_ = 0;  // bytes of queued_.front() already written
  std::vector<Bytes> spares_;
  std::size_t spareBytes_ = 0;  // the room of all spares_
  bool stopping_ = false;
  std::uint64_t written_ = 0;  // touched by the writer's thread only

  std::thread thread_;  // last: started once everything above is set up
};

}  // namespace quandrel::net
