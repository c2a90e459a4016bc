#include "engine/files/file_clipboard_monitor.h"

#include <algorithm>
#include <utility>

#include "platform/pasteboard.h"

namespace quandrel {

std::shared_ptr<FileClipboardMonitor> FileClipboardMonitor::make(const EngineQueueFactory& makeQueue,
                                                                  MainQueue& mainQueue, PasteboardAccess& access,
                                                                  PasteboardObserver& observer) {
  return adopt(std::shared_ptr<FileClipboardMonitor>(new FileClipboardMonitor(
      makeQueue(std::string(kQueueLabel), QueuePriority::utility), mainQueue, access, observer)));
}

FileClipboardMonitor::FileClipboardMonitor(std::unique_ptr<EngineQueue> queue, MainQueue& mainQueue,
                                           PasteboardAccess& access, PasteboardObserver& observer)
    : Engine(std::move(queue), mainQueue),
      access_(access),
      observer_(observer),
      lastChangeCount_(access.changeCount()),
      readFiles_([&access] { return access.files(); }) {}

// The owner lets go on the main queue, which waits meanwhile: the
// subscription may be ended from here.
void FileClipboardMonitor::releaseOnQueue() { observation_.reset(); }

void FileClipboardMonitor::onMain(std::function<void(FileClipboardMonitor&)> work) {
  if (mainQueue().isCurrent()) {
    work(*this);
  } else {
    postMain(std::move(work));
  }
}

void FileClipboardMonitor::setEnabled(bool enabled) {
  onMain([enabled](FileClipboardMonitor& self) { self.applyEnabled(enabled); });
}

void FileClipboardMonitor::suppressCurrentChange() {
  onMain([](FileClipboardMonitor& self) {
    ++self.generation_;
    self.takeBaseline();
  });
}

void FileClipboardMonitor::applyEnabled(bool enabled) {
  if (enabled == (observation_ != nullptr)) return;
  ++generation_;
  if (!enabled) {
    observation_.reset();
    return;
  }
  observation_ = observer_.observe(access_, mainQueue(), [weak = weak_from_this()](std::int64_t change) {
    if (auto self = live(weak)) self->poll(change);
  });
  takeBaseline();
}

// The current change count becomes the last one seen; with the lock busy,
// the next one observed does, and the observer is asked for one soon (a
// change watch would otherwise bring none before the next change).
void FileClipboardMonitor::takeBaseline() {
  if (auto locked = access_.tryLock()) {
    lastChangeCount_ = (*locked)->changeCount();
    needsBaseline_ = false;
  } else {
    needsBaseline_ = true;
    if (observation_) observation_->refresh();
  }
}

void FileClipboardMonitor::poll(std::int64_t change) {
  if (needsBaseline_) {
    lastChangeCount_ = change;
    needsBaseline_ = false;
    return;
  }
  if (change == lastChangeCount_) return;
  lastChangeCount_ = change;
  async([generation = generation_, change, readFiles = readFiles_](FileClipboardMonitor& self) {
    self.read(generation, change, readFiles);
  });
}

// Read queue: touches only the pasteboard and the captured values.
void FileClipboardMonitor::read(std::uint64_t generation, std::int64_t change, const ReadFiles& readFiles) {
  if (access_.changeCount() != change) return;  // a newer change will be polled
  if (holdsPlaceholder()) return;
  Found found{generation, change, {}, false, {access_.session(), 0}};
  if (auto copied = readFiles ? readFiles() : std::nullopt) {
    found.urls = std::move(copied->locations);
    found.cut = copied->cut;
  }
  found.revision.change = access_.changeCount();
  postMain([found = std::move(found)](FileClipboardMonitor& self) { self.deliver(found); });
}

bool FileClipboardMonitor::holdsPlaceholder() {
  auto board = access_.lock();
  const std::size_t count = board->itemCount();
  for (std::size_t item = 0; item < count; ++item) {
    const auto types = board->types(item);
    if (std::ranges::find(types, platform::pasteboard_type::kRemoteFiles) != types.end()) return true;
  }
  return false;
}

void FileClipboardMonitor::deliver(const Found& found) {
  if (!observation_ || found.generation != generation_) return;
  if (access_.changeCount() != found.change) return;
  if (found.urls.empty()) {
    if (onCleared) onCleared();
    return;
  }
  if (found.urls.size() > kMaximumFiles) {
    if (onTooManyFiles) onTooManyFiles(found.urls.size());
    return;
  }
  if (onFiles) onFiles(found.urls);
  if (onSelection) onSelection(found.urls, found.revision, found.cut);
}

}  // namespace quandrel
