#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard_source_revision.h"
#include "engine/clipboard/pasteboard_access.h"
#include "engine/clipboard/pasteboard_observation.h"
#include "runtime/engine.h"
#include "runtime/engine_queue.h"

namespace quandrel {

// Watches the general pasteboard for files the user copies (in the file
// manager or any other program), so the workspace can offer them to peers.
// It never writes the pasteboard.
//
// While enabled, every pasteboard change that is still current when it is
// read and again when it is delivered yields exactly one report:
// - `onFiles` then `onSelection`: 1 to `kMaximumFiles` copied locations,
//   file URLs among them (what is no local file stays, for the offer to
//   leave out by name), with the revision {pasteboard session, change count
//   read right after the URLs} and whether the copying program cut them;
// - `onCleared`: the pasteboard holds no file URLs (text, or nothing);
// - `onTooManyFiles`: more file URLs than can be offered. The pasteboard is
//   not clear, so this is no `onCleared`; but an earlier selection is no
//   longer on the pasteboard either, and the owner withdraws what it offered
//   for it instead of leaving a stale offer pasteable on the peers.
// Changes superseded before delivery yield none, and so does a pasteboard
// holding the placeholder of a peer's files (this program's own write).
// What is on the pasteboard when the monitor is made, enabled, or told to
// suppress the current change is never reported.
//
// Threads: the public operations may be called from any thread; they run on
// the main queue (at once when called there, else queued). All state lives
// on the main queue; the pasteboard is read on the read queue
// "com.brightwerks.Quandrel.file-clipboard-read", off the main queue. The
// callbacks run on the main queue; set them before enabling.
//
// Pasteboard lock: enabling and suppression only try it (a busy lock makes
// the next observed change count the new baseline, unreported); the
// constructor, the read and the delivery wait for it.
//
// Lifetime: an engine (runtime/engine.h); `observer` and `access` must
// outlive it.
class FileClipboardMonitor : public Engine<FileClipboardMonitor> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.file-clipboard-read";
  // The most files one selection may hold to be offered.
  static constexpr std::size_t kMaximumFiles = 512;

  // Reads the files copied to the pasteboard; nothing counts as none.
  using ReadFiles = std::function<std::optional<PasteboardAccess::CopiedFiles>()>;

  static std::shared_ptr<FileClipboardMonitor> make(const EngineQueueFactory& makeQueue, MainQueue& mainQueue,
                                                    PasteboardAccess& access, PasteboardObserver& observer);

  void setEnabled(bool enabled);
  void suppressCurrentChange();

  std::function<void(const std::vector<std::string>& urls)> onFiles;
  std::function<void(const std::vector<std::string>& urls, const ClipboardSourceRevision& revision, bool cut)>
      onSelection;
  std::function<void()> onCleared;
  std::function<void(std::size_t count)> onTooManyFiles;

  // Tests: replaces the reader of file URLs (by default the pasteboard's).
  // Main queue.
  void setReadFiles(ReadFiles readFiles) { readFiles_ = std::move(readFiles); }

private:
  friend class Engine<FileClipboardMonitor>;

  // What a read found, handed to the main queue.
  struct Found {
    std::uint64_t generation = 0;
    std::int64_t change = 0;
    std::vector<std::string> urls;
    bool cut = false;
    ClipboardSourceRevision revision;
  };

  FileClipboardMonitor(std::unique_ptr<EngineQueue> queue, MainQueue& mainQueue, PasteboardAccess& access,
                       PasteboardObserver& observer);
  void releaseOnQueue();

  void onMain(std::function<void(FileClipboardMonitor&)> work);
  void applyEnabled(bool enabled);
  void takeBaseline();
  void poll(std::int64_t change);
  void read(std::uint64_t generation, std::int64_t change, const ReadFiles& readFiles);
  bool holdsPlaceholder();
  void deliver(const Found& found);

  PasteboardAccess& access_;
  PasteboardObserver& observer_;
  // Main queue only.
  std::unique_ptr<PasteboardObservation> observation_;
  std::int64_t lastChangeCount_ = 0;
  std::uint64_t generation_ = 0;
  bool needsBaseline_ = false;
  ReadFiles readFiles_;
};

}  // namespace quandrel
