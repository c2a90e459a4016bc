#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/bytes.h"
#include "runtime/file_descriptor.h"
#include "runtime/logger.h"

namespace quandrel::ipc {

// Serves a listening Unix stream socket for one request per connection: a
// connection from the allowed user sends one local frame (LocalFrame) within
// the time limit, is answered with the bytes `respond` gives, and is closed.
// A connection from another user, one past the limit, one whose frame is too
// large, late or cut short, and one `respond` refuses is closed unanswered;
// each is logged, under the server's `name`, and none holds up the next.
//
// Threads: the server runs on a queue of its own (labelled `queueLabel`),
// where `respond` runs too. Destroying it, on any other thread, closes the
// listening socket and every connection and drops what is still pending.
class LocalServer {
public:
  struct Options {
    // How the log names the socket ("Instance socket").
    std::string name;
    std::string queueLabel;
    // The only user the other end may be.
    uid_t allowedUser = ::geteuid();
    // Seconds a connection has to deliver its frame and take the answer.
    double messageTimeout = 5.0;
    // Connections served at once; further ones are closed at once.
    std::size_t maximumConnections = 8;
    std::size_t maximumPayload = 65536;
  };
  // The answer to one frame's payload, or nothing to close the connection
  // unanswered (logged as a malformed message).
  using Respond = std::function<std::optional<Bytes>(Bytes payload)>;

  // Starts accepting on `listening` (bound and listening; owned from now
  // on) at once. `logger` outlives the server.
  LocalServer(FileDescriptor listening, Options options, const Logger& logger, Respond respond);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

private:
  class Core;
  std::unique_ptr<Core> core_;
};

}  // namespace quandrel::ipc
