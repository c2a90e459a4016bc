#include "engine/paste/direct_file_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/file_manifest.h"
#include "engine/fileio/directory_walk.h"
#include "engine/fileio/folder_opening.h"
#include "engine/fileio/file_url.h"
#include "engine/fileio/system_error_mapping.h"
#include "engine/fileio/tree_removal.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

using fileio::FileIdentity;

[[noreturn]] void failSystem(int error) { fail(fileio::fileTransferErrorFor(error)); }

// The identity an item to be replaced must still have: object, type and
// permissions, size and modification time. The status-change time is left
// out because the exchange itself changes it.
bool sameFullIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.sameObject(b) && a.mode == b.mode && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Validates `entry` as the only item of a manifest, throwing its error.
void validateAlone(TransferEntry entry, bool streamed) {
  // Ids of their own, made once: the manifest only carries the entry to its checks.
  static const Uuid kManifest = Uuid::random();
  static const Uuid kEntry = Uuid::random();
  entry.id = kEntry;
  FileManifest(kManifest, {std::move(entry)}, streamed)
      .validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
}

void validateComponent(const std::string& component) {
  validateAlone(TransferEntry{Uuid{}, {component}, TransferEntry::Kind::directory, 0, {}, {}, {}}, false);
}

// `url` with one more path component, percent-encoded.
std::string appendComponent(std::string url, std::string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (url.empty() || url.back() != '/') url.push_back('/');
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      url.push_back(static_cast<char>(c));
    } else {
      url += {'%', kDigits[c >> 4], kDigits[c & 0xF]};
    }
  }
  return url;
}

}  // namespace

DirectFileReceiver::DirectFileReceiver(std::string destination, Authorize authorize,
                                       std::filesystem::path partialRecords, std::size_t placementThreads)
    : destination_(std::move(destination)), authorize_(std::move(authorize)), partials_(std::move(partialRecords)) {
  auto components = fileio::fileUrlComponents(destination_);
  if (!components || !authorize_ || !authorize_()) fail(FileTransferError::revoked);
  root_ = std::make_shared<const FileDescriptor>(fileio::openFolderByPath(*components));
  destinationComponents_ = std::move(*components);
  umask_ = fileio::currentUmask();
  if (placementThreads > 0)
    placement_ = std::make_unique<FilePlacement>(
        placementThreads, [this](const std::vector<std::string>& folder) { return partials_.note(folder); });
}

DirectFileReceiver::~DirectFileReceiver() { cancel(); }

void DirectFileReceiver::pass() const {
  if (finished_ || !authorize_()) fail(FileTransferError::revoked);
}

int DirectFileReceiver::parent(const std::vector<std::string>& path) {
  int above = root_->get();
  std::vector<std::string> prefix;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    prefix.push_back(path[i]);
    const auto found = directories_.find(prefix);
    if (found == directories_.end()) fail(FileTransferError::unsafePath);
    const Folder& recorded = found->second;
    if (i < opened_.size() && opened_[i].name == path[i] && opened_[i].device == recorded.device &&
        opened_[i].inode == recorded.inode) {
      // Held open since it was verified: it must still be what that name
      // names, not a link or another folder put in its place.
      const auto status = fileio::statAt(above, path[i]);
      if (!status || status->device != recorded.device || status->inode != recorded.inode)
        fail(FileTransferError::unsafePath);
      above = opened_[i].fd->get();
      continue;
    }
    opened_.erase(opened_.begin() + static_cast<std::ptrdiff_t>(i), opened_.end());
    auto next = fileio::openDirectoryAt(above, path[i]);
    if (!next) fail(FileTransferError::unsafePath);
    const auto status = fileio::statOf(next->get());
    if (!status || status->device != recorded.device || status->inode != recorded.inode)
      fail(FileTransferError::unsafePath);
    opened_.push_back(
        OpenFolder{path[i], std::make_shared<const FileDescriptor>(std::move(*next)), recorded.device, recorded.inode});
    above = opened_.back().fd->get();
  }
  return above;
}

bool DirectFileReceiver::knownParent(const std::vector<std::string>& path) const {
  return path.size() > 1 && directories_.contains(std::vector<std::string>(path.begin(), path.end() - 1));
}

bool DirectFileReceiver::admit(const TransferEntry& entry) {
  pass();
  if (placement_) placement_->throwFailure();
  if (active_) fail(FileTransferError::invalidSequence);
  if (entry.path.empty() || entry.path.size() > kMaximumComponents) fail(FileTransferError::invalidSequence);
  for (std::size_t i = knownParent(entry.path) ? entry.path.size() - 1 : 0; i < entry.path.size(); ++i)
    validateComponent(entry.path[i]);
  TransferEntry alone = entry;
  alone.path = {entry.path.back()};
  validateAlone(std::move(alone), true);

  const int folder = parent(entry.path);
  const std::string& name = entry.path.back();
  auto existing = fileio::statAt(folder, name);
  if (!existing && existing.error() == ENOENT && placement_ && placement_->pending(folder, name)) {
    // A file handed to the placement under this name may not have it yet:
    // this entry meets it as the item it will be.
    placement_->finish();
    existing = fileio::statAt(folder, name);
  }
  if (!existing && existing.error() != ENOENT) failSystem(existing.error());
  if (entry.path.size() == 1) sawRoot_ = true;
  if (!existing) {
    create(entry, folder, std::nullopt);
    return true;
  }
  if (!conflictChoice_) fail(FileTransferError::destinationExists);
  switch (*conflictChoice_) {
    case FileConflictChoice::skipAll:
      return false;
    case FileConflictChoice::cancel:
      fail(FileTransferError::revoked);
    case FileConflictChoice::overwriteAll:
      break;
  }
  if (entry.kind == TransferEntry::Kind::directory && existing->isDirectory()) {
    directories_[entry.path] = Folder{std::nullopt, existing->device, existing->inode};
    noteRoot(entry);
    return true;
  }
  create(entry, folder, *existing);
  return true;
}

void DirectFileReceiver::create(const TransferEntry& entry, int parent,
                                const std::optional<FileIdentity>& replacing) {
  const std::string name = replacing ? temporaryName() : entry.path.back();  // of a folder or link
  switch (entry.kind) {
    case TransferEntry::Kind::directory: {
      if (auto made = fileio::makeDirectoryAt(parent, name, 0700); !made) failSystem(made.error());
      if (replacing) installReplacement(parent, name, entry.path.back(), *replacing);
      const auto status = fileio::statAt(parent, entry.path.back());
      if (!status) fail(FileTransferError::unavailable);
      directories_[entry.path] =
          Folder{entry.permissions.value_or(kDefaultFolderMode), status->device, status->inode};
      break;
    }
    case TransferEntry::Kind::file:
      createFile(entry, parent, replacing);
      break;
    case TransferEntry::Kind::symbolicLink:
      if (auto made = fileio::createLinkAt(parent, name, entry.linkTarget.value_or("")); !made)
        failSystem(made.error());
      if (replacing) installReplacement(parent, name, entry.path.back(), *replacing);
      break;
  }
  noteRoot(entry);
}

void DirectFileReceiver::createFile(const TransferEntry& entry, int parent,
                                    const std::optional<FileIdentity>& replacing) {
  if (!space_ || *space_ < entry.size || spaceFiles_ >= kSpaceRereadFiles) {
    const auto available = fileio::availableBytes(parent);
    if (!available) fail(FileTransferError::unavailable);
    space_ = *available;
    spaceFiles_ = 0;
  }
  if (*space_ < entry.size) fail(FileTransferError::insufficientSpace);
  *space_ -= entry.size;
  ++spaceFiles_;
  // The file's folder is on record before the file exists (for a placed
  // file: the placement records it before making the file).
  std::vector<std::string> folder = destinationComponents_;
  folder.insert(folder.end(), entry.path.begin(), entry.path.end() - 1);
  const std::string name = partials_.nextName();
  if (placement_ && !replacing && entry.size <= kPlacedFileBytes) {
    Bytes kept;
    kept.reserve(static_cast<std::size_t>(entry.size));
    active_.emplace(
        Active{entry, FileDescriptor{}, std::move(kept), std::move(folder), parent, 0, Sha256{}, name, std::nullopt});
    return;
  }
  if (!partials_.note(folder)) fail(FileTransferError::unavailable);
  auto file = fileio::createFileAt(parent, name, 0600);
  if (!file) failSystem(file.error());
  active_.emplace(Active{entry, std::move(*file), std::nullopt, {}, parent, 0, Sha256{}, name, replacing});
}

std::shared_ptr<const FileDescriptor> DirectFileReceiver::shared(int parent) const {
  for (const auto& folder : opened_)
    if (folder.fd->get() == parent) return folder.fd;
  return root_;
}

void DirectFileReceiver::placeKept() {
  const auto mode = active_->entry.permissions.value_or(kDefaultFileMode);
  placement_->place(FilePlacement::File{std::move(active_->recorded), shared(active_->parent), active_->name,
                                        active_->entry.path.back(), std::move(*active_->kept), mode, umask_});
}

void DirectFileReceiver::noteRoot(const TransferEntry& entry) {
  if (entry.path.size() == 1) roots_.push_back(appendComponent(destination_, entry.path.front()));
}

void DirectFileReceiver::append(ByteSpan data, const Uuid& id, std::uint64_t offset) {
  pass();
  if (!active_ || active_->entry.id != id || offset != active_->offset || data.empty() ||
      data.size() > kMaximumPieceBytes || data.size() > active_->entry.size - active_->offset)
    fail(FileTransferError::invalidSequence);
  if (active_->kept) {
    active_->kept->insert(active_->kept->end(), data.begin(), data.end());
  } else if (auto written = fileio::writeAll(active_->fd.get(), data); !written) {
    failSystem(written.error());
  }
  active_->hash.update(data);
  active_->offset += data.size();
  bytes_ += data.size();
}

void DirectFileReceiver::end(const Uuid& id, std::string_view digest) {
  pass();
  if (!active_ || active_->entry.id != id || active_->offset < active_->entry.size ||
      !FileManifest::validDigest(digest))
    fail(FileTransferError::integrity);
  // The running hash is spent by finishing; a copy keeps it usable should
  // this end fail and be retried.
  if (Sha256(active_->hash).finishHex() != digest) fail(FileTransferError::integrity);
  if (active_->kept) {
    placeKept();
    active_.reset();
    ++files_;
    return;
  }
  const auto mode = active_->entry.permissions.value_or(kDefaultFileMode);
  if (auto applied = fileio::applyPeerPermissions(active_->fd.get(), mode, umask_); !applied)
    failSystem(applied.error());
  if (active_->replacing) {
    installReplacement(active_->parent, active_->name, active_->entry.path.back(), *active_->replacing);
  } else if (auto moved = fileio::moveAt(active_->parent, active_->name, active_->parent, active_->entry.path.back());
             !moved) {
    failSystem(moved.error());
  }
  active_.reset();
  ++files_;
}

std::vector<std::string> DirectFileReceiver::existing(const std::vector<std::string>& names) const {
  std::vector<std::string> found;
  for (const auto& name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
    struct stat status {};
    if (::fstatat(root_->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) found.push_back(name);
  }
  return found;
}

std::vector<std::string> DirectFileReceiver::commit() {
  pass();
  if (active_ || !sawRoot_) fail(FileTransferError::incomplete);
  // Every file has its name before the folders get their permissions.
  if (placement_) placement_->finish();
  std::vector<std::pair<const std::vector<std::string>*, const Folder*>> folders;
  for (const auto& [path, folder] : directories_)
    if (folder.mode) folders.emplace_back(&path, &folder);
  std::ranges::stable_sort(folders, [](const auto& a, const auto& b) { return a.first->size() > b.first->size(); });
  for (const auto& [path, folder] : folders) {
    const int above = parent(*path);
    const auto opened = fileio::openDirectoryAt(above, path->back());
    if (!opened) fail(FileTransferError::unsafePath);
    const auto status = fileio::statOf(opened->get());
    if (!status || status->device != folder->device || status->inode != folder->inode)
      fail(FileTransferError::unsafePath);
    if (auto applied = fileio::applyPeerPermissions(opened->get(), *folder->mode, umask_); !applied)
      failSystem(applied.error());
  }
  finished_ = true;
  if (placement_) placement_->stop();
  opened_.clear();
  partials_.close();
  return roots_;
}

void DirectFileReceiver::cancel() noexcept {
  if (finished_) return;
  finished_ = true;
  if (active_ && active_->kept) {
    active_.reset();  // nothing of it is on the disk yet
  } else if (active_) {
    // Its folder's descriptor is one of `opened_` (or `root_`): still open here.
    const auto written = fileio::statOf(active_->fd.get());
    const auto named = fileio::statAt(active_->parent, active_->name);
    if (written && named && written->sameObject(*named)) (void)fileio::removeAt(active_->parent, active_->name, false);
    active_.reset();
  }
  // The files handed over, each complete, take their names (after a failure: are dropped).
  if (placement_) placement_->stop();
  opened_.clear();
  partials_.close();
}

void DirectFileReceiver::installReplacement(int folder, const std::string& temporary, const std::string& name,
                                            const FileIdentity& expected) {
  const auto fresh = fileio::statAt(folder, temporary);
  if (!fresh) failSystem(fresh.error());
  const auto old = fileio::statAt(folder, name);
  if (!old || !sameFullIdentity(*old, expected)) {
    fileio::removeTree(folder, temporary, *fresh, kRemovalDepth);
    fail(FileTransferError::integrity);
  }
  if (auto swapped = fileio::exchangeAt(folder, temporary, folder, name); !swapped) {
    fileio::removeTree(folder, temporary, *fresh, kRemovalDepth);
    failSystem(swapped.error());
  }
  const auto moved = fileio::statAt(folder, temporary);
  if (moved && sameFullIdentity(*moved, *old)) {
    // An old item that cannot be removed stays under the temporary name.
    fileio::removeTree(folder, temporary, *moved, kRemovalDepth);
    return;
  }
  // Something else took the old item's place between the look and the
  // exchange: put it back where it was, if nothing moved since.
  const auto placed = fileio::statAt(folder, name);
  const auto stranger = fileio::statAt(folder, temporary);
  if (moved && placed && stranger && sameFullIdentity(*placed, *fresh) && sameFullIdentity(*stranger, *moved) &&
      fileio::exchangeAt(folder, temporary, folder, name)) {
    fileio::removeTree(folder, temporary, *fresh, kRemovalDepth);
  }
  fail(FileTransferError::integrity);
}

std::string DirectFileReceiver::temporaryName() {
  return std::string(kReplacementPrefix) + Uuid::random().toString();
}

}  // namespace quandrel
