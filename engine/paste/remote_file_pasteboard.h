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
#include "platform/paste_shortcut.h"
#include "runtime/engine.h"
#include "runtime/engine_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

// Makes a peer's offer of copied files pasteable here. It puts a
// placeholder naming the peer and the offer on the general pasteboard
// (private type "com.brightwerks.quandrel.remote-files", JSON
// {"peer", "offer"}, plus the peer's clipboard source stamp when the offer
// has a revision), and turns the two ways of pasting into `onPaste`:
// - the paste chord over a file-manager window while the placeholder is
//   current: the press is swallowed, the window's folder is resolved by the
//   destination resolver on the destination queue, and the paste goes there;
// - the desktop action "Paste from Quandrel" on one folder
//   (`pasteFromDesktopAction`).
//
// Current: the pasteboard still holds this object's placeholder (its change
// count since our write, else the placeholder's content). The key path
// never waits: a busy pasteboard lock, or a change count that moved, reads
// as not current there and the press goes on to the window.
//
// Threads: the public operations and the callbacks run on the main queue;
// only the resolver (which may block for minutes) runs on the destination
// queue "com.brightwerks.Quandrel.finder-destination".
//
// Lifetime: an engine (runtime/engine.h); `access`, `observer` and
// `shortcut` must outlive it.
class RemoteFilePasteboard : public Engine<RemoteFilePasteboard> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.finder-destination";
  static constexpr std::string_view kType = platform::pasteboard_type::kRemoteFiles;
  // The largest placeholder record read back.
  static constexpr std::size_t kMaximumPlaceholderBytes = 4096;
  // The largest representation carried over when the placeholder joins
  // content already on the pasteboard.
  static constexpr std::size_t kMaximumKeptBytes = 256u * 1024 * 1024;

  static constexpr std::string_view kAutomationText =
      "Allow Quandrel to access Finder in System Settings → Privacy & Security → Automation, then paste again.";
  static constexpr std::string_view kNoFolderText =
      "Finder could not provide a writable folder. Open a folder or the Desktop, then paste again.";
  static constexpr std::string_view kNotCurrentText = "Copy files on the other Mac first, then paste into a folder here.";
  static constexpr std::string_view kOneFolderText = "Select one destination folder for Paste from Quandrel.";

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
    bool permissionDenied = false;      // the system refused to let us ask the file manager
    std::string diagnostic;             // one word naming the outcome, for logs
  };
  // Resolves the folder a file-manager window shows; may block.
  using DestinationResolver = std::function<Destination(const platform::PasteShortcut::Target& window)>;

  struct Services {
    PasteboardAccess& access;
    PasteboardObserver& observer;
    // Null: no paste chord on this desktop (the desktop action still works).
    platform::PasteShortcut* shortcut = nullptr;
  };

  static std::shared_ptr<RemoteFilePasteboard> make(const EngineQueueFactory& makeQueue, MainQueue& mainQueue,
                                                    Services services);

  // Publishes (`id` present) or withdraws (`id` absent) `peer`'s offer.
  // Main queue.
  void offer(const Uuid& peer, const std::optional<Uuid>& id, const std::optional<ClipboardSourceRevision>& revision);
  // Requests the current offer for `folder` (absolute path). Main queue.
  void paste(const std::string& folder);
  // The desktop action on `folders` (absolute paths): pastes into the one
  // folder given; otherwise, or when no offer is current, the user text
  // that says why (localised). Main queue.
  std::optional<std::string> pasteFromDesktopAction(const std::vector<std::string>& folders);

  // Main queue; set before offering.
  DestinationResolver destinationResolver;
  std::function<void(const Uuid& peer, const Uuid& offer, const std::string& folder)> onPaste;
  std::function<void(const std::string& text)> onError;
  std::function<void(const std::string& diagnostic)> onDiagnostic;

  // Tests: whether the paste chord is looked at now. Main queue.
  bool isArmed() const { return arming_ != nullptr; }

private:
  friend class Engine<RemoteFilePasteboard>;

  RemoteFilePasteboard(std::unique_ptr<EngineQueue> queue, MainQueue& mainQueue, Services services);
  void releaseOnQueue();

  bool publish(const Selection& selection, const std::optional<ClipboardSourceRevision>& revision);
  bool isCurrent();
  bool takePress(const platform::PasteShortcut::Target& target) const;
  void arm();
  void disarm();
  void watched(std::int64_t change);
  void requestPaste(const platform::PasteShortcut::Target& target);
  void resolved(const Destination& destination, std::int64_t changeCount,
                const platform::PasteShortcut::Target& target,
                const std::optional<platform::PasteShortcut::Target>& focused);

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
