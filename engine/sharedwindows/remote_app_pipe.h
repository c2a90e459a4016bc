#pragma once

#include <functional>
#include <memory>

#include "engine/sharedwindows/remote_app_local_message.h"
#include "ipc/pipe_channel.h"
#include "runtime/bytes.h"
#include "runtime/executor.h"
#include "runtime/file_descriptor.h"

namespace quandrel {

// The local pipe between the program and one viewer process, carrying
// RemoteAppLocalMessage records with their payloads (ipc::PipeChannel has
// the framing, the limits, the budgets and the closing rules). The program
// holds one per viewer over the two pipes it made for the child; the viewer
// holds one over its standard input and output.
//
// Threads: `send` and `close` from any thread; `receive` and `onClosed` run
// on the delivery executor (the main queue), set there before `start`. A
// record that does not decode closes the channel.
class RemoteAppPipe {
public:
  RemoteAppPipe(FileDescriptor reader, FileDescriptor writer, Executor& deliveries);
  ~RemoteAppPipe();
  RemoteAppPipe(const RemoteAppPipe&) = delete;
  RemoteAppPipe& operator=(const RemoteAppPipe&) = delete;

  std::function<void(const RemoteAppLocalMessage& message, const Bytes& payload)> receive;
  std::function<void()> onClosed;

  void start();
  // Drops a message that does not encode or is beyond the limits; closes
  // when the outgoing budget is full.
  void send(const RemoteAppLocalMessage& message, Bytes payload = {});
  void close();
  bool closed() const;

private:
  std::shared_ptr<ipc::PipeChannel> channel_;
};

}  // namespace quandrel
