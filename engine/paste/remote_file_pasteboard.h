#pragma once

#include <atomic>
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
#include "engine/paste/file_transfer_text.h"
#include "platform/paste_shortcut.h"
#include "runtime/main_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

// Makes a peer's offer of copied files pasteable here. It puts a
// placeholder naming the peer and the offer on the general pasteboard
// (private type "com.brightwerks.quandrel.remote-files", JSON
// {"peer", "offer"}, plus the peer's clipboard source stamp when the offer
// has a revision), and turns the two ways of pasting into `onPaste`:
// - the paste chord over a file-manager window while the placeholder is
//   current: the press is swallowed, the window's folder is resolved by the
//   destination resolver, and the paste goes there;
// - the desktop action "Paste from Quandrel" on one folder
//   (`pasteFromDesktopAction`).
//
// Current: the pasteboard still holds this object's placeholder (its change
// count since our write, else the placeholder's content). The key path
// never waits: a busy pasteboard lock, or a change count that moved, reads
// as not current there and the press goes on to the window.
//
// Threads: the public operations, the resolver and the callbacks run on the
// main queue (the shortcut must be made for it); the resolver does its
// blocking work elsewhere and completes on the main queue.
//
// Lifetime: owned through the shared handle `make` returns, let go of on the
// main queue; nothing it posted runs afterwards. `access`, `observer` and
// `shortcut` must outlive it.
class RemoteFilePasteboard : public std::enable_shared_from_this<RemoteFilePasteboard> {
public:
  static constexpr std::string_view kType = platform::pasteboard_type::kRemoteFiles;
  // The largest placeholder record read back.
  static constexpr std::size_t kMaximumPlaceholderBytes = 4096;
  // The largest representation carried over when the placeholder joins
  // content already on the pasteboard.
  static constexpr std::size_t kMaximumKeptBytes = 256u * 1024 * 1024;

  // The placeholder's record.
  struct Selection {
    Uuid peer;
    Uuid offer;
    friend bool operator==(const Selection&, const Selection&) = default;
    // Keys "peer" and "offer", both required; others ignored.
    json::Json toJson() const;
    static Selection fromJson(const json::Json& j);
    // The record in placeholder bytes; nothing when they are not one.
    static std::optional<Selection> decode(ByteSpan bytes);
  };

  // Where a paste into a file-manager window goes.
  struct Destination {
    std::optional<std::string> folder;  // absolute path of the folder
    bool isEditing = false;             // the keys were meant for a text field in the window
    bool declined = false;              // the person declined to name a folder: nothing to say
    bool permissionDenied = false;      // the system refused to let us ask the file manager
    std::string diagnostic;             // one word naming the outcome, for logs
    // The person picked the folder in a chooser, so the focus has been away
    // from the window pasted into: its loss does not cancel the paste.
    bool chosen = false;
  };
  // Resolves the folder a file-manager window shows: called on the main
  // queue, completes there exactly once, later.
  using DestinationResolver = std::function<void(const platform::PasteShortcut::Target& window,
                                                 std::function<void(Destination)> done)>;

  struct Services {
    PasteboardAccess& access;
    PasteboardObserver& observer;
    // Null: no paste chord on this desktop (the desktop action still works).
    platform::PasteShortcut* shortcut = nullptr;
  };

  static std::shared_ptr<RemoteFilePasteboard> make(MainQueue& mainQueue, Services services);
  ~RemoteFilePasteboard();
  RemoteFilePasteboard(const RemoteFilePasteboard&) = delete;
  RemoteFilePasteboard& operator=(const RemoteFilePasteboard&) = delete;

  // Publishes (`id` present) or withdraws (`id` absent) `peer`'s offer.
  // Main queue.
  void offer(const Uuid& peer, const std::optional<Uuid>& id, const std::optional<ClipboardSourceRevision>& revision);
  // Requests the current offer for `folder` (absolute path). Main queue.
  void paste(const std::string& folder);
  // The desktop action on `folders` (absolute paths): pastes into the one
  // folder given; otherwise, or when no offer is current, the text that
  // says why. Main queue.
  std::optional<FileTransferText> pasteFromDesktopAction(const std::vector<std::string>& folders);

  // Main queue; set before offering.
  DestinationResolver destinationResolver;
  std::function<void(const Uuid& peer, const Uuid& offer, const std::string& folder)> onPaste;
  // Why a paste of the current offer could not start.
  std::function<void(FileTransferText text)> onError;
  std::function<void(const std::string& diagnostic)> onDiagnostic;

  // Tests: whether the paste chord is looked at now. Main queue.
  bool isArmed() const { return arming_ != nullptr; }

private:
  RemoteFilePasteboard(MainQueue& mainQueue, Services services);

  bool publish(const Selection& selection, const std::optional<ClipboardSourceRevision>& revision);
  bool isCurrent();
  bool takePress(const platform::PasteShortcut::Target& target) const;
  void arm();
  void disarm();
  void watched(std::int64_t change);
  void requestPaste(const platform::PasteShortcut::Target& target);
  void resolved(const Destination& destination, std::int64_t changeCount,
                const platform::PasteShortcut::Target& target);

  MainQueue& mainQueue_;
  PasteboardAccess& access_;
  PasteboardObserver& observer_;
  platform::PasteShortcut* const shortcut_;
  // Main queue only.
  std::optional<Selection> selection_;
  std::int64_t changeCount_ = -1;
  bool resolvingPaste_ = false;
  std::unique_ptr<platform::PasteShortcut::Arming> arming_;
  std::unique_ptr<PasteboardObservation> observation_;
  // The change count at which the placeholder was written while one is
  // published, -1 otherwise; read by the key path on the shortcut's thread.
  std::atomic<std::int64_t> armedCount_{-1};
};

}  // namespace quandrel
