#pragma once

#include <functional>
#include <thread>

#include "runtime/file_descriptor.h"

namespace quandrel::net {

// What SocketReader and SocketWriter share: a wait on their socket that the
// thread owning them can interrupt, and a thread of their own.
class SocketWait {
public:
  SocketWait();
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;

  // Waits until `socket` reports one of `events` (poll's), or wake() was
  // called since the last wait: 0 then, or the error of the wait. Without
  // a wake-up descriptor (none could be made), it returns now and then
  // anyway, so that its caller sees its stop flag.
  int wait(int socket, short events);
  // Ends the current or next wait; safe from any thread.
  void wake();

private:
  FileDescriptor wakeFd_;
};

// A thread named `name` (at most 15 characters are kept) that runs `run`.
std::thread startNamedThread(const char* name, std::function<void()> run);

}  // namespace quandrel::net
