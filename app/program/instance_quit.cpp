#include "app/program/instance_quit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "ipc/unix_socket.h"
#include "runtime/file_descriptor.h"

namespace quandrel {

namespace {

constexpr auto kQuitPoll = std::chrono::milliseconds(50);

// True when nobody holds the instance lock (it is taken and released at once).
bool lockFree(int lock) {
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) return false;
  ::flock(lock, LOCK_UN);
  return true;
}

// The process listening on the instance socket, when it is `user`'s.
std::optional<pid_t> instanceProcess(const std::filesystem::path& socket, const InstanceOptions& options) {
  auto connection = ipc::connectUnixSocket(socket, options.messageTimeout);
  if (!connection) return std::nullopt;
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(connection->get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      credentials.uid != options.allowedUser || credentials.pid <= 0) {
    return std::nullopt;
  }
  return credentials.pid;
}

}  // namespace

InstanceQuit quitRunningInstance(const std::filesystem::path& folder, double waitSeconds,
                                 const InstanceOptions& options) {
  const auto lockPath = folder / InstanceOptions::kLockName;
  FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!lock) {
    if (errno == ENOENT) return {InstanceQuit::Outcome::noneRunning, {}};
    return {InstanceQuit::Outcome::stillRunning, std::string("cannot open the instance lock: ") + std::strerror(errno)};
  }
  if (lockFree(lock.get())) return {InstanceQuit::Outcome::noneRunning, {}};
  const auto process = instanceProcess(folder / InstanceOptions::kSocketName, options);
  if (!process) return {InstanceQuit::Outcome::stillRunning, "the running instance could not be reached"};
  if (::kill(*process, SIGTERM) != 0 && errno != ESRCH) {
    return {InstanceQuit::Outcome::stillRunning, std::string("cannot ask it to quit: ") + std::strerror(errno)};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
  while (!lockFree(lock.get())) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return {InstanceQuit::Outcome::stillRunning, "it was asked to quit but has not ended"};
    }
    std::this_thread::sleep_for(kQuitPoll);
  }
  return {InstanceQuit::Outcome::quit, {}};
}

}  // namespace quandrel
