#include "engine/paste/file_placement.h"

#include "engine/fileio/directory_walk.h"
#include "engine/fileio/system_error_mapping.h"
#include "runtime/error.h"

namespace quandrel {

FilePlacement::FilePlacement(std::size_t threads, Note note)
    : threadCount_(threads == 0 ? 1 : threads), note_(std::move(note)) {}

FilePlacement::~FilePlacement() { stop(); }

void FilePlacement::place(File file) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock,
                [&] { return stopped_ || failure_ || (queue_.size() < kQueuedFiles && queuedBytes_ < kQueuedBytes); });
  if (failure_) fail(*failure_);
  if (stopped_) fail(FileTransferError::revoked);
  if (threads_.empty()) {
    threads_.reserve(threadCount_);
    for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { run(); });
  }
  pending_.emplace(file.folder->get(), file.name);
  queuedBytes_ += file.content.size();
  // A thread waits only for an empty queue to fill: a file behind others
  // wakes nobody.
  const bool wake = queue_.empty();
  queue_.push_back(std::move(file));
  lock.unlock();
  if (wake) changed_.notify_all();
}

bool FilePlacement::pending(int folder, std::string_view name) const {
  std::lock_guard lock(mutex_);
  return pending_.contains(std::pair<int, std::string>(folder, name));
}

void FilePlacement::throwFailure() const {
  std::lock_guard lock(mutex_);
  if (failure_) fail(*failure_);
}

void FilePlacement::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
  if (failure_) fail(*failure_);
}

void FilePlacement::stop() noexcept {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mutex_);
    // Every file handed over is complete and verified: it is made, as it
    // would have been on the caller's thread (after a failure they are dropped).
    changed_.wait(lock, [&] { return queue_.empty() || threads_.empty(); });
    stopped_ = true;
    for (const auto& file : queue_) forgetLocked(file);
    queue_.clear();
    threads.swap(threads_);
  }
  changed_.notify_all();
  // A thread finishes the file it is making, then sees the stop.
  for (auto& thread : threads) thread.join();
}

std::uint64_t FilePlacement::placed() const {
  std::lock_guard lock(mutex_);
  return placed_;
}

void FilePlacement::forgetLocked(const File& file) {
  queuedBytes_ -= file.content.size();
  if (const auto found = pending_.find(std::pair<int, std::string>(file.folder->get(), file.name));
      found != pending_.end())
    pending_.erase(found);
}

void FilePlacement::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
    if (queue_.empty()) return;
    File file = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    // Dropped once a file failed: the pull ends with that failure.
    const bool wanted = !failure_;
    lock.unlock();
    const auto failure = wanted ? make(file) : std::nullopt;
    lock.lock();
    --running_;
    forgetLocked(file);
    if (failure && !failure_) failure_ = failure;
    if (wanted && !failure) ++placed_;
    lock.unlock();
    changed_.notify_all();
    file = File{};  // its folder's descriptor may close here, outside the lock
    lock.lock();
  }
}

std::optional<FileTransferError> FilePlacement::make(const File& file) const {
  // The folder is on record (synced) before the file exists: off the owner's thread.
  if (note_ && !note_(file.recorded)) return FileTransferError::unavailable;
  const int folder = file.folder->get();
  auto created = fileio::createFileAt(folder, file.hidden, 0600);
  if (!created) return fileio::fileTransferErrorFor(created.error());
  const auto failed = [&](int error) {
    // Only while the hidden name still names the file made here.
    const auto written = fileio::statOf(created->get());
    const auto named = fileio::statAt(folder, file.hidden);
    if (written && named && written->sameObject(*named)) (void)fileio::removeAt(folder, file.hidden, false);
    return fileio::fileTransferErrorFor(error);
  };
  if (!file.content.empty())
    if (auto written = fileio::writeAll(created->get(), file.content); !written) return failed(written.error());
  if (auto applied = fileio::applyPeerPermissions(created->get(), file.permissions, file.umask); !applied)
    return failed(applied.error());
  if (auto moved = fileio::moveAt(folder, file.hidden, folder, file.name); !moved) return failed(moved.error());
  return std::nullopt;
}

}  // namespace quandrel
