#include "app/program/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <thread>

#include "app/program/instance_client.h"
#include "app/program/instance_message.h"
#include "ipc/unix_socket.h"
#include "runtime/file_descriptor.h"
#include "runtime/state_directory.h"

namespace quandrel {

namespace {

constexpr auto kReachPoll = std::chrono::milliseconds(50);

// `what`, with the text of `error` (by default, the calling thread's errno).
std::string errnoText(std::string_view what, int error = errno) {
  return std::string(what) + ": " + std::strerror(error);
}

// Creates `folder` (mode 0700) when missing; a reason when it is not this
// user's private directory.
std::optional<std::string> preparePrivateFolder(const std::filesystem::path& folder, uid_t user) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errnoText("cannot create the instance folder");
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return errnoText("cannot inspect the instance folder");
  if (!S_ISDIR(info.st_mode)) return "the instance folder is not a directory";
  if (info.st_uid != user) return "the instance folder belongs to another user";
  if ((info.st_mode & 077) != 0) return "the instance folder is open to other users";
  return std::nullopt;
}

// The lock file, opened (created 0600) without following a link.
std::expected<FileDescriptor, std::string> openLock(const std::filesystem::path& path, uid_t user) {
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(errnoText("cannot open the instance lock"));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != user)
    return std::unexpected("the instance lock is not this user's file");
  return fd;
}

// Binds and listens on `path` with mode 0600, replacing a stale socket file.
// The folder admits no one else, so the socket is private before its mode is
// narrowed.
std::expected<FileDescriptor, std::string> listenAt(const std::filesystem::path& path) {
  auto listening = ipc::listenUnixSocket(path);
  if (listening) return std::move(*listening);
  const ipc::UnixSocketError& failure = listening.error();
  using Step = ipc::UnixSocketError::Step;
  if (failure.step == Step::address) return std::unexpected("the instance socket path is too long");
  if (failure.step == Step::create)
    return std::unexpected(errnoText("cannot create the instance socket", failure.error));
  return std::unexpected(errnoText("cannot listen on the instance socket", failure.error));
}

InstanceClaim becomePrimary(const std::filesystem::path& socket, FileDescriptor lock, const InstanceOptions& options) {
  auto listening = listenAt(socket);
  if (!listening) return {InstanceClaim::Role::unavailable, nullptr, listening.error()};
  auto server = std::make_unique<InstanceServer>(socket, std::move(lock), std::move(*listening), options);
  return {InstanceClaim::Role::primary, std::move(server), {}};
}

}  // namespace

std::optional<std::filesystem::path> instanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  const std::filesystem::path folder(runtime);
  if (!folder.is_absolute()) return std::nullopt;
  return folder / kBundleIdentifier;
}

InstanceClaim claimInstance(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                            const InstanceOptions& options) {
  if (auto refused = preparePrivateFolder(folder, ::geteuid()))
    return {InstanceClaim::Role::unavailable, nullptr, *refused};
  auto lock = openLock(folder / InstanceOptions::kLockName, ::geteuid());
  if (!lock) return {InstanceClaim::Role::unavailable, nullptr, lock.error()};
  const auto socket = folder / InstanceOptions::kSocketName;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(std::fmax(options.reachDeadline, 0));
  std::optional<Bytes> message;
  for (;;) {
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) == 0) return becomePrimary(socket, std::move(*lock), options);
    if (errno != EWOULDBLOCK)
      return {InstanceClaim::Role::unavailable, nullptr, errnoText("cannot take the instance lock")};
    if (!message) message = InstanceMessage::encode(arguments);
    if (!message) return {InstanceClaim::Role::failed, nullptr, "the arguments are too many or too long to hand on"};
    const auto sent = sendInstanceMessage(socket, *message, options);
    if (sent.outcome == SendOutcome::delivered) return {InstanceClaim::Role::forwarded, nullptr, {}};
    if (sent.outcome != SendOutcome::absent || std::chrono::steady_clock::now() >= deadline)
      return {InstanceClaim::Role::failed, nullptr, sent.reason};
    // The running instance is starting or quitting: try again shortly.
    std::this_thread::sleep_for(kReachPoll);
  }
}

}  // namespace quandrel
