#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/transfer_entry.h"
#include "engine/paste/paste_message.h"
#include "engine/paste/skipped_folders.h"
#include "runtime/uuid.h"

namespace quandrel {

// The offering side of a pull whose pasting side takes entries ahead of its
// decisions (requests of version 3): the entries announced and not decided
// yet, oldest first, and the content sent for them. The stream runs ahead of
// the decisions by at most `kEntries` entries and `kBytes` bytes of their
// content, so the round trip of a decision costs nothing while they come.
// The decisions still come one per entry and in order: "copy" and "skip"
// decide the oldest entry; "wait" (the person is asked about an existing
// item) stops the stream until that entry is decided, and lifts its time
// limit. A "skip" of a folder spares announcing what is inside it, of a
// file the rest of its content.
//
// Not thread-safe: the stream and the engine's queue share it under the
// paste workers' lock. Times are seconds of uptime.
class PasteDecisionWindow {
public:
  static constexpr std::size_t kEntries = 256;
  static constexpr std::uint64_t kBytes = 2 * 1024 * 1024;

  enum class Taken {
    ignored,    // not about the oldest undecided entry: dropped
    decided,    // "copy" or "skip" of the oldest entry
    waitNoted,  // "wait", or the decision that follows one (what the diagnostics note)
  };

  // The stream announced `entry` at `now`.
  void announced(const TransferEntry& entry, double now);
  // The stream sent `bytes` more of the content of the entry it announced last.
  void sent(std::uint64_t bytes);
  // The peer's word about `entry`.
  Taken decide(const Uuid& entry, PasteEntryDecision decision);

  // Another entry may be announced: nothing waits for the person, and the
  // undecided entries and their content are within the window.
  bool roomForEntry() const;
  // More content of the entry announced last may go: it is decided, or the
  // window has room.
  bool roomForContent() const;
  bool allDecided() const { return undecided_.empty(); }
  // Whether `path` lies inside a folder decided "skip".
  bool inSkippedFolder(const std::vector<std::string>& path) const { return skippedFolders_.contain(path); }
  // Whether `entry` is a file decided "skip".
  bool skippedFile(const Uuid& entry) const { return skippedFile_ == entry; }
  // When the oldest undecided entry's decision time (`decision` seconds from
  // its announcement) runs out; none while nothing is undecided or the
  // person is being asked.
  std::optional<double> deadline(double decision) const;
  // Decisions taken so far (waiters compare it).
  std::uint64_t taken() const { return taken_; }

private:
  struct Undecided {
    Uuid id;
    std::vector<std::string> path;
    bool folder = false;
    std::uint64_t bytes = 0;
    double announcedAt = 0;
  };

  std::deque<Undecided> undecided_;
  std::uint64_t bytes_ = 0;  // content sent for the undecided entries
  bool waiting_ = false;     // "wait" came for the oldest
  std::optional<Uuid> last_;
  SkippedFolders skippedFolders_;
  std::optional<Uuid> skippedFile_;
  std::uint64_t taken_ = 0;
};

}  // namespace quandrel
