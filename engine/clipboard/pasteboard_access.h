#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"
#include "runtime/uuid.h"

namespace quandrel {

// The one way to the general pasteboard in this process. The program makes
// one over the platform's pasteboard and hands it to every engine that reads
// or writes the pasteboard (clipboard sharing, file transfer, on-demand file
// paste). It holds:
// - the lock: one recursive lock around every pasteboard call of every
//   engine, so no engine sees another's write half done. `lock` waits for it;
//   only the change observer's reads and main-thread probes `tryLock` and skip
//   their read when it is busy. It is held around single calls, except where
//   a writer must check and write without anyone in between (publication);
//   the thread holding it may take it again;
// - the session: a random identifier made once, the session half of every
//   ClipboardSourceRevision this process stamps on a captured state. A
//   restarted program has a new one, so its revisions never compare as the
//   same state as those of an earlier run;
// - `files`, the reader of copied file locations.
//
// Threads: every member may be called from any thread. The pasteboard must
// outlive this object.
class PasteboardAccess {
public:
  // The pasteboard with the lock held, for as long as this object lives.
  class Locked {
  public:
    platform::Pasteboard* operator->() const { return board_; }
    platform::Pasteboard& operator*() const { return *board_; }

  private:
    friend class PasteboardAccess;
    Locked(std::unique_lock<std::recursive_mutex> lock, platform::Pasteboard& board)
        : lock_(std::move(lock)), board_(&board) {}
    std::unique_lock<std::recursive_mutex> lock_;
    platform::Pasteboard* board_;
  };

  explicit PasteboardAccess(platform::Pasteboard& pasteboard, Uuid session = Uuid::random())
      : pasteboard_(pasteboard), name_(pasteboard.name()), session_(session) {}
  PasteboardAccess(const PasteboardAccess&) = delete;
  PasteboardAccess& operator=(const PasteboardAccess&) = delete;

  // Waits for the lock.
  Locked lock() { return Locked(std::unique_lock(mutex_), pasteboard_); }
  // The lock if it is free (or held by this thread) now; nothing otherwise.
  std::optional<Locked> tryLock();
  // One read of the change count under the lock.
  std::int64_t changeCount() { return lock()->changeCount(); }
  // A watch of the pasteboard's changes (platform::Pasteboard::watchChanges).
  // It reads nothing, so it takes no lock.
  platform::Created<platform::Pasteboard::Watch> watchChanges(Executor& queue, std::function<void()> changed) {
    return pasteboard_.watchChanges(queue, std::move(changed));
  }

  const Uuid& session() const { return session_; }
  const std::string& name() const { return name_; }

  // What the person copied as files: the location of every item that has
  // one, as URI text in item order (each as the pasteboard gives it: not
  // resolved, not normalised; entries that are no local file stay, for the
  // reader to leave out and say so), and whether the copying program marked
  // them as cut.
  struct CopiedFiles {
    std::vector<std::string> locations;
    bool cut = false;
    friend bool operator==(const CopiedFiles&, const CopiedFiles&) = default;
  };
  // The files copied to the pasteboard; no locations when none (an item
  // whose location is missing or empty is skipped, and locations among
  // which no file URL is are no copy of files). Nothing when the pasteboard
  // carries the placeholder of a peer's files, whose files are not local.
  // Takes the lock per call, waiting.
  std::optional<CopiedFiles> files();

  // Whether `text` is a URL whose scheme is "file" (any case).
  static bool isFileUrl(std::string_view text);

  // The most bytes `files` reads of one item's file-URL text.
  static constexpr std::size_t kMaximumUrlBytes = 65536;

private:
  platform::Pasteboard& pasteboard_;
  const std::string name_;
  const Uuid session_;
  std::recursive_mutex mutex_;
};

}  // namespace quandrel
