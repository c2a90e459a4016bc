#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/local_server.h"
#include "runtime/executor.h"
#include "runtime/file_descriptor.h"

namespace quandrel {

// The limits and names of the single-instance socket (see single_instance.h).
struct InstanceOptions {
  static constexpr std::string_view kSocketName = "instance.socket";
  static constexpr std::string_view kLockName = "instance.lock";

  // The only user the other end may be, on either side: this process's user.
  // (The folder and lock file always belong to this process's user.)
  uid_t allowedUser = ::geteuid();
  // Seconds a connection has to deliver its message (running instance) or to
  // be answered (later start).
  double messageTimeout = 5.0;
  // Seconds a later start keeps trying to reach a running instance that is
  // still starting or already quitting.
  double reachDeadline = 5.0;
  // Connections served at once; further ones are closed at once.
  std::size_t maximumConnections = 8;
};

// The running instance's side of the single-instance socket. Owns the lock
// file descriptor (the claim of being the running instance) and the
// listening socket for its lifetime; destroying it (on any thread but its own
// queue's) stops serving, removes the socket file and releases the lock.
class InstanceServer {
public:
  using Handler = std::function<void(std::vector<std::string> arguments)>;

  // Takes ownership of both descriptors; `listening` is bound to `socketPath`
  // and listening.
  InstanceServer(std::filesystem::path socketPath, FileDescriptor lock, FileDescriptor listening,
                 const InstanceOptions& options);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts accepting connections on the server's own queue. A connection
  // from another user, one past the limit, or one whose message is
  // malformed (InstanceRequest::parse included), too large or late is
  // closed without an answer; an accepted
  // message is acknowledged and its arguments handed to `handler` on
  // `deliverOn`, which must outlive the server. Once only. Connections made
  // before this call wait in the socket's backlog.
  void serve(Executor& deliverOn, Handler handler);

  const std::filesystem::path& socketPath() const { return socketPath_; }

private:
  std::filesystem::path socketPath_;
  FileDescriptor lock_;
  FileDescriptor listening_;
  InstanceOptions options_;
  std::unique_ptr<ipc::LocalServer> server_;
};

}  // namespace quandrel
