#pragma once

#include <any>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime/bytes.h"
#include "runtime/executor.h"
#include "runtime/file_descriptor.h"

namespace quandrel::ipc {

// A framed two-way message channel over two pipe ends: the program and one
// viewer process it started each hold one. Every frame is an 8-byte header
// (record length J, 1...65535, and payload length P, 0...8000000, both
// big-endian 32-bit), the record (J bytes, what `Decode` reads) and the
// payload (P bytes, opaque).
//
// Sending never blocks and never reports: a frame beyond the limits is
// dropped, and a channel whose outgoing budget (128 frames, 32 MiB) cannot
// take a frame at once closes. Reading runs on its own thread with the same
// budget as back-pressure: while 128 frames or 32 MiB wait for delivery it
// stops reading, so the other process's writes block and its budget fills.
// A short read, a bad header or a record that does not decode closes the
// channel.
//
// Threads: `send` and `close` from any thread. The read loop and the write
// loop run on two threads of their own; `receive` and `onClosed` run on the
// delivery executor only (set them there, before `start`). Received frames
// are delivered in the order read; frames sent from one thread are written
// in the order sent.
//
// Descriptors: `close` wakes a read or write blocked on the pipe (the loops
// wait in poll beside a wake descriptor) but does not close the
// descriptors itself: the last loop to end closes them, so a descriptor
// number never names another file while a loop may still read or write it.
//
// Lifetime: made with `make`; deliveries hold it weakly. Destroying it
// closes it and waits for both loops (at most one poll wake-up each).
class PipeChannel : public std::enable_shared_from_this<PipeChannel> {
public:
  static constexpr std::size_t kHeaderBytes = 8;
  static constexpr std::size_t kMaximumRecord = 65535;
  static constexpr std::size_t kMaximumPayload = 8000000;
  static constexpr std::size_t kBudgetMessages = 128;
  static constexpr std::size_t kBudgetBytes = 33554432;

  // Reads one record on the read thread; none: malformed (the channel closes).
  using Decode = std::function<std::optional<std::any>(ByteSpan record)>;

  // `reader` and `writer` become the channel's; `writer` is made
  // non-blocking. `deliveries` outlives the channel.
  static std::shared_ptr<PipeChannel> make(FileDescriptor reader, FileDescriptor writer, Executor& deliveries,
                                           Decode decode);
  ~PipeChannel();
  PipeChannel(const PipeChannel&) = delete;
  PipeChannel& operator=(const PipeChannel&) = delete;

  // Every received record (as `Decode` made it) with its payload.
  std::function<void(std::any record, Bytes payload)> receive;
  // Once, after the channel closed.
  std::function<void()> onClosed;

  // Starts the read loop. Called once.
  void start();
  // Queues one frame; see the class comment for what is dropped.
  void send(ByteSpan record, Bytes payload);
  // Closes the channel; only the first call acts.
  void close();
  bool closed() const;

private:
  struct Core;
  PipeChannel(std::shared_ptr<Core> core, Executor& deliveries);
  static void writeLoop(const std::shared_ptr<Core>& core);
  static bool readMessage(std::shared_ptr<Core> held, std::weak_ptr<PipeChannel> channel, Executor& deliveries);

  std::shared_ptr<Core> core_;
  Executor& deliveries_;
  std::thread reading_;
  std::thread writing_;
};

}  // namespace quandrel::ipc
