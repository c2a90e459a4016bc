#include "engine/fileio/file_receiver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/fileio/directory_walk.h"
#include "engine/fileio/folder_opening.h"
#include "engine/fileio/private_directory.h"
#include "engine/fileio/tree_removal.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

// The manifest's folders ordered by depth (stable among equals).
std::vector<const TransferEntry*> foldersByDepth(const FileManifest& manifest, bool deepestFirst) {
  std::vector<const TransferEntry*> folders;
  for (const auto& entry : manifest.entries) {
    if (entry.kind == TransferEntry::Kind::directory) folders.push_back(&entry);
  }
  std::stable_sort(folders.begin(), folders.end(), [deepestFirst](const auto* a, const auto* b) {
    return deepestFirst ? a->path.size() > b->path.size() : a->path.size() < b->path.size();
  });
  return folders;
}

}  // namespace

FileReceiver::FileReceiver(FileManifest manifest, Uuid epoch, const std::filesystem::path& parent,
                           Authorize authorize)
    : manifest_(std::move(manifest)), epoch_(epoch), authorize_(std::move(authorize)) {
  totalBytes_ = manifest_.validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
  if (!authorize_()) fail(FileTransferError::revoked);
  auto parentPath = fileio::absoluteComponents(parent);
  if (!parentPath) fail(FileTransferError::unsafePath);
  parentFd_ = fileio::openFolderByPath(*parentPath);
  const std::uint64_t capacity = fileio::availableBytes(parentFd_.get()).value_or(0);
  const std::uint64_t reserve = capacity > kReserveBytes ? capacity - kReserveBytes : 0;
  if (reserve < totalBytes_) fail(FileTransferError::insufficientSpace);
  for (const auto& entry : manifest_.entries) {
    if (entry.kind == TransferEntry::Kind::file) fileEntries_.emplace(entry.id, entry);
  }
  auto made = fileio::makePrivateDirectory(parentFd_.get(), kFolderPrefix);
  if (!made) fail(FileTransferError::unavailable);
  folderName_ = made->name;
  rootFd_ = std::move(made->fd);
  auto identity = fileio::statOf(rootFd_.get());
  if (!identity) {
    rootFd_.reset();
    fileio::removeTree(parentFd_.get(), folderName_);
    fail(FileTransferError::unavailable);
  }
  folderIdentity_ = *identity;
  directory_ = parent / folderName_;
  makeFolders();
}

FileReceiver::~FileReceiver() { cancel(); }

void FileReceiver::makeFolders() {
  for (const auto* folder : foldersByDepth(manifest_, false)) {
    FileDescriptor holder;
    try {
      holder = openParent(folder->path);
    } catch (const Error<FileTransferError>& error) {
      cancelAndFail(error.code());
    }
    if (!fileio::makeDirectoryAt(holder.get(), folder->path.back(), 0700)) {
      cancelAndFail(FileTransferError::unavailable);
    }
  }
}

FileDescriptor FileReceiver::openParent(const std::vector<std::string>& path) {
  std::vector<std::string> holder(path.begin(), path.end() - 1);
  auto opened = fileio::openDirectoryPath(rootFd_.get(), holder);
  if (!opened) fail(opened.error() == EMFILE || opened.error() == ENFILE ? FileTransferError::unavailable
                                                                          : FileTransferError::unsafePath);
  return std::move(*opened);
}

void FileReceiver::pass(const Uuid& epoch) {
  if (cancelled_ || committed_) fail(FileTransferError::unavailable);
  if (epoch != epoch_ || !authorize_()) cancelAndFail(FileTransferError::revoked);
}

void FileReceiver::cancelAndFail(FileTransferError error) {
  cancel();
  fail(error);
}

void FileReceiver::beginFile(const Uuid& entry, const Uuid& epoch) {
  pass(epoch);
  auto found = fileEntries_.find(entry);
  if (active_ || complete_.contains(entry) || found == fileEntries_.end()) {
    cancelAndFail(FileTransferError::invalidSequence);
  }
  FileDescriptor holder;
  try {
    holder = openParent(found->second.path);
  } catch (const Error<FileTransferError>& error) {
    cancelAndFail(error.code());
  }
  auto created = fileio::createFileAt(holder.get(), found->second.path.back(), 0600);
  if (!created) cancelAndFail(FileTransferError::unavailable);
  active_.emplace(ActiveFile{found->second, std::move(*created), 0, Sha256()});
}

void FileReceiver::append(ByteSpan piece, const Uuid& entry, std::uint64_t offset, const Uuid& epoch) {
  pass(epoch);
  if (!active_ || active_->entry.id != entry || offset != active_->offset || piece.empty() ||
      piece.size() > kMaximumPieceBytes || piece.size() > active_->entry.size - active_->offset) {
    cancelAndFail(FileTransferError::invalidSequence);
  }
  if (!fileio::writeAll(active_->fd.get(), piece)) cancelAndFail(FileTransferError::unavailable);
  active_->hash.update(piece);
  active_->offset += piece.size();
}

void FileReceiver::finishFile(const Uuid& entry, const Uuid& epoch, const std::optional<std::string>& streamedDigest) {
  pass(epoch);
  if (!active_ || active_->entry.id != entry || active_->offset < active_->entry.size) {
    cancelAndFail(FileTransferError::incomplete);
  }
  const std::string digest = active_->hash.finishHex();
  const auto& reference = manifest_.version == 3 ? streamedDigest : active_->entry.sha256;
  if (!reference || !FileManifest::validDigest(*reference) || *reference != digest) {
    cancelAndFail(FileTransferError::integrity);
  }
  if (::fsync(active_->fd.get()) != 0) cancelAndFail(FileTransferError::unavailable);
  if (active_->entry.permissions && !fileio::applyPeerPermissions(active_->fd.get(), *active_->entry.permissions)) {
    cancelAndFail(FileTransferError::unavailable);
  }
  complete_.insert(entry);
  active_.reset();
}

std::vector<FileReceiver::Item> FileReceiver::commit(const Uuid& epoch) {
  pass(epoch);
  if (active_ || complete_.size() < fileEntries_.size()) fail(FileTransferError::incomplete);
  makeLinks(epoch);
  applyFolderPermissions();
  pass(epoch);
  committed_ = true;
  std::vector<Item> items;
  for (const auto& root : manifest_.roots()) {
    items.push_back({directory_ / root.path.front(), root.kind == TransferEntry::Kind::directory});
  }
  return items;
}

void FileReceiver::makeLinks(const Uuid& epoch) {
  for (const auto& entry : manifest_.entries) {
    if (entry.kind != TransferEntry::Kind::symbolicLink) continue;
    pass(epoch);
    FileDescriptor holder = openParent(entry.path);
    if (!entry.linkTarget) fail(FileTransferError::unavailable);
    if (!fileio::createLinkAt(holder.get(), entry.path.back(), *entry.linkTarget)) {
      fail(FileTransferError::unavailable);
    }
  }
}

void FileReceiver::applyFolderPermissions() {
  // Deepest first, so a folder made read-only never blocks work inside it.
  for (const auto* folder : foldersByDepth(manifest_, true)) {
    if (!folder->permissions) continue;
    FileDescriptor holder = openParent(folder->path);
    auto opened = fileio::openDirectoryAt(holder.get(), folder->path.back());
    if (!opened || !fileio::applyPeerPermissions(opened->get(), *folder->permissions)) {
      fail(FileTransferError::unavailable);
    }
  }
}

void FileReceiver::releaseCommittedFiles() {
  if (!committed_ || cancelled_) return;
  cancelled_ = true;
  removeFolder();
}

void FileReceiver::cancel() {
  if (committed_ || cancelled_) return;
  cancelled_ = true;
  active_.reset();
  removeFolder();
}

void FileReceiver::removeFolder() {
  rootFd_.reset();
  if (parentFd_) fileio::removeTree(parentFd_.get(), folderName_, folderIdentity_);
}

}  // namespace quandrel
