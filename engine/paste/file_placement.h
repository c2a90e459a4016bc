#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_transfer_error.h"
#include "runtime/bytes.h"
#include "runtime/file_descriptor.h"

namespace quandrel {

// Places small files of one pull whose whole content has arrived and whose
// digest held, on a few threads of its own, so that a pull of many small
// files is not bound by one thread making every file. Each file is created
// exclusively (never through a link) under its hidden name in its folder,
// given as a descriptor that the file's job keeps open, written, given its
// permissions and only then renamed to its own name, never over an item that
// took that name meanwhile. A file that fails on the way is removed again,
// while its hidden name still names it; no file ever carries its own name
// half-written.
//
// Files of one pull may take their names in another order than they were
// handed over; `finish` and `stop` wait for all of them. The first failure
// (the FileTransferError of the failing call) is kept, every file not yet
// begun is dropped, and `place`, `throwFailure` and `finish` throw it.
//
// Threads: `place`, `pending`, `throwFailure`, `finish` and `stop` are called
// by one owner at a time (the pull's receiver, on the engine's queue); the
// files are made, and `Note` called, on the placement's threads, started by
// the first `place`. The destructor stops.
class FilePlacement {
public:
  // Puts the absolute path of a folder on record before a file is made in
  // it (see PartialFileRecord::note); false: the file is not made.
  using Note = std::function<bool(const std::vector<std::string>&)>;

  struct File {
    std::vector<std::string> recorded;  // the folder's absolute path, for `Note`
    std::shared_ptr<const FileDescriptor> folder;
    std::string hidden;  // made and written under this name
    std::string name;    // then renamed to this one
    Bytes content;
    std::uint16_t permissions = 0;  // from the peer, applied as `fileio::peerMode(permissions, umask)`
    mode_t umask = 0;
  };

  // At most this many files, and content bytes, wait for a thread; `place`
  // waits while more would.
  static constexpr std::size_t kQueuedFiles = 128;
  static constexpr std::size_t kQueuedBytes = std::size_t{8} << 20;

  // `note` may be empty (nothing is recorded).
  FilePlacement(std::size_t threads, Note note);
  ~FilePlacement();
  FilePlacement(const FilePlacement&) = delete;
  FilePlacement& operator=(const FilePlacement&) = delete;

  // Queues `file`. Throws `Error<FileTransferError>`: the kept failure, or
  // `revoked` once stopped.
  void place(File file);
  // Whether a file handed over to be named `name` in the folder `folder`
  // (a descriptor number) may not have taken its name yet.
  bool pending(int folder, std::string_view name) const;
  // Throws the kept failure, if any.
  void throwFailure() const;
  // Waits until every file handed over has its name or failed; throws the
  // kept failure.
  void finish();
  // Waits until every file handed over has its name (after a failure: the
  // files not yet begun are dropped, each one being made takes its name or
  // is removed) and ends the threads. Idempotent; never throws.
  void stop() noexcept;

  // Files that took their names so far.
  std::uint64_t placed() const;

private:
  void run();
  // Makes one file; the error of the failing call, if any.
  std::optional<FileTransferError> make(const File& file) const;
  void forgetLocked(const File& file);

  const std::size_t threadCount_;
  const Note note_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<File> queue_;
  std::size_t queuedBytes_ = 0;
  std::size_t running_ = 0;
  // (folder descriptor, name) of every file handed over and not yet done.
  std::multiset<std::pair<int, std::string>, std::less<>> pending_;
  std::optional<FileTransferError> failure_;
  std::uint64_t placed_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quandrel
