#include "engine/paste/remote_file_pasteboard.h"

#include <exception>
#include <utility>

#include "engine/clipboard/clipboard_publication.h"
#include "engine/fileio/folder_opening.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

using Item = platform::Pasteboard::Item;
using Target = platform::PasteShortcut::Target;

constexpr std::string_view kPeer = "peer";
constexpr std::string_view kOffer = "offer";

const Logger& pasteLogger() {
  static const Logger log("paste");
  return log;
}

Item placeholderItem(const Bytes& record) {
  platform::Pasteboard::Representation placeholder;
  placeholder.type = RemoteFilePasteboard::kType;
  placeholder.data = record;
  return {std::move(placeholder)};
}

// The pasteboard's content with the placeholder added to its first item;
// nothing when any of it cannot be read whole.
std::optional<std::vector<Item>> withPlaceholder(const PasteboardAccess::Locked& board, const Bytes& record) {
  std::vector<Item> items;
  const std::size_t count = board->itemCount();
  for (std::size_t index = 0; index < count; ++index) {
    Item item;
    for (const auto& type : board->types(index)) {
      if (type == RemoteFilePasteboard::kType) continue;
      auto read = board->data(index, type, RemoteFilePasteboard::kMaximumKeptBytes);
      if (!read.isPresent()) return std::nullopt;
      platform::Pasteboard::Representation kept;
      kept.type = type;
      kept.data = std::move(read.data);
      item.push_back(std::move(kept));
    }
    items.push_back(std::move(item));
  }
  if (items.empty()) return std::nullopt;
  items.front().push_back(placeholderItem(record).front());
  return items;
}

bool isFolder(const std::string& path) {
  const auto components = fileio::absoluteComponents(path);
  if (!components) return false;
  try {
    (void)fileio::openFolderByPath(*components);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

json::Json RemoteFilePasteboard::Selection::toJson() const {
  return json::Writer().set(kPeer, peer).set(kOffer, offer).take();
}

RemoteFilePasteboard::Selection RemoteFilePasteboard::Selection::fromJson(const json::Json& j) {
  json::Reader r(j);
  return Selection{r.required<Uuid>(kPeer), r.required<Uuid>(kOffer)};
}

std::optional<RemoteFilePasteboard::Selection> RemoteFilePasteboard::Selection::decode(ByteSpan bytes) {
  try {
    return fromJson(json::parse(bytes));
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

std::shared_ptr<RemoteFilePasteboard> RemoteFilePasteboard::make(MainQueue& mainQueue, Services services) {
  return std::shared_ptr<RemoteFilePasteboard>(new RemoteFilePasteboard(mainQueue, services));
}

RemoteFilePasteboard::RemoteFilePasteboard(MainQueue& mainQueue, Services services)
    : mainQueue_(mainQueue),
      access_(services.access),
      observer_(services.observer),
      shortcut_(services.shortcut) {}

// Ending the Arming waits for a `take` running on the shortcut's thread.
RemoteFilePasteboard::~RemoteFilePasteboard() { disarm(); }

void RemoteFilePasteboard::offer(const Uuid& peer, const std::optional<Uuid>& id,
                                 const std::optional<ClipboardSourceRevision>& revision) {
  if (id) {
    if (publish(Selection{peer, *id}, revision)) arm();
    return;
  }
  // Only the peer whose offer is published withdraws it, and only our own
  // placeholder is ever cleared.
  if (!selection_ || selection_->peer != peer) return;
  {
    auto board = access_.lock();
    if (isCurrent() && !board->write({}))
      pasteLogger().notice("The placeholder of a peer's files could not be cleared", {});
  }
  selection_.reset();
  disarm();
}

bool RemoteFilePasteboard::publish(const Selection& selection,
                                   const std::optional<ClipboardSourceRevision>& revision) {
  Bytes record;
  try {
    record = json::serializeBytes(selection.toJson());
  } catch (const json::EncodeError&) {
    return false;
  }
  auto board = access_.lock();
  // The pasteboard shows a newer state of that peer's clipboard already.
  if (ClipboardPublication::isNewer(board, selection.peer, revision)) return false;
  std::optional<std::vector<Item>> items;
  // That very state, published by clipboard sharing: it stays, the placeholder joins it.
  if (ClipboardPublication::matches(board, selection.peer, revision)) items = withPlaceholder(board, record);
  if (!items) {
    Item item = placeholderItem(record);
    ClipboardPublication::stamp(item, selection.peer, revision);
    items = std::vector<Item>{std::move(item)};
  }
  if (auto written = board->write(std::move(*items)); !written) {
    pasteLogger().notice("The placeholder of a peer's files could not be written: {}", {pub(written.error().reason)});
    return false;
  }
  selection_ = selection;
  changeCount_ = board->changeCount();
  armedCount_.store(changeCount_, std::memory_order_release);
  return true;
}

bool RemoteFilePasteboard::isCurrent() {
  if (!selection_) return false;
  {
    auto locked = access_.tryLock();
    if (!locked) return false;
    if ((*locked)->changeCount() == changeCount_) return true;
  }
  auto board = access_.lock();
  const std::size_t count = board->itemCount();
  for (std::size_t item = 0; item < count; ++item) {
    const auto read = board->data(item, kType, kMaximumPlaceholderBytes);
    if (!read.isPresent()) continue;
    const auto found = Selection::decode(read.data);
    return found && *found == *selection_;
  }
  return false;
}

// The shortcut's thread, with the keyboard waiting: no wait of any kind.
bool RemoteFilePasteboard::takePress(const Target& target) const {
  if (!target.fileManager) return false;
  const std::int64_t expected = armedCount_.load(std::memory_order_acquire);
  if (expected < 0) return false;
  auto locked = access_.tryLock();
  return locked && (*locked)->changeCount() == expected;
}

void RemoteFilePasteboard::arm() {
  if (shortcut_ == nullptr) return;
  if (!observation_) {
    observation_ = observer_.observe(access_, mainQueue_, [weak = weak_from_this()](std::int64_t change) {
      if (auto self = weak.lock()) self->watched(change);
    });
  }
  if (arming_) return;
  // The Arming ends before this object: `take` may use it directly.
  auto made = shortcut_->arm([this](const Target& target) { return takePress(target); },
                             [weak = weak_from_this()](const Target& target) {
                               if (auto self = weak.lock()) self->requestPaste(target);
                             });
  if (!made) {
    pasteLogger().notice("The paste chord cannot be looked at: {}", {pub(made.error().reason)});
    return;
  }
  arming_ = std::move(*made);
}

void RemoteFilePasteboard::disarm() {
  armedCount_.store(-1, std::memory_order_release);
  arming_.reset();
  observation_.reset();
}

// Someone else changed the pasteboard: the placeholder is gone, and the
// chord goes back to the programs.
void RemoteFilePasteboard::watched(std::int64_t change) {
  if (change != changeCount_) disarm();
}

void RemoteFilePasteboard::requestPaste(const Target& target) {
  if (resolvingPaste_ || !isCurrent()) return;
  resolvingPaste_ = true;
  auto done = [weak = weak_from_this(), target, remembered = changeCount_](Destination destination) {
    if (auto self = weak.lock()) self->resolved(destination, remembered, target);
  };
  if (destinationResolver) {
    destinationResolver(target, std::move(done));
  } else {
    mainQueue_.async([done = std::move(done)] { done(Destination{.diagnostic = "no-resolver"}); });
  }
}

void RemoteFilePasteboard::resolved(const Destination& destination, std::int64_t changeCount, const Target& target) {
  resolvingPaste_ = false;
  if (onDiagnostic) onDiagnostic(destination.diagnostic);
  // The pasteboard changed, or the user went elsewhere, meanwhile.
  if (!isCurrent() || changeCount_ != changeCount) return;
  const auto focused = shortcut_ != nullptr ? shortcut_->focusedWindow() : std::nullopt;
  if (!destination.chosen && (!focused || focused->window != target.window)) return;
  if (destination.folder) return paste(*destination.folder);
  if (destination.isEditing || destination.declined) return;
  if (onError) onError(destination.permissionDenied ? FileTransferText::automationDenied : FileTransferText::noFolder);
}

void RemoteFilePasteboard::paste(const std::string& folder) {
  if (isCurrent() && selection_) {
    if (onPaste) onPaste(selection_->peer, selection_->offer, folder);
    return;
  }
  if (onError) onError(FileTransferText::notCurrent);
}

std::optional<FileTransferText> RemoteFilePasteboard::pasteFromDesktopAction(const std::vector<std::string>& folders) {
  if (folders.size() != 1 || !isFolder(folders.front())) return FileTransferText::oneFolder;
  if (!isCurrent()) return FileTransferText::notCurrent;
  paste(folders.front());
  return std::nullopt;
}

}  // namespace quandrel
