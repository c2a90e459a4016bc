#include "engine/fileio/file_snapshot.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>

#include "engine/fileio/directory_listing.h"
#include "engine/fileio/directory_walk.h"
#include "engine/fileio/file_url.h"
#include "engine/fileio/private_directory.h"
#include "engine/fileio/tree_removal.h"
#include "runtime/error.h"
#include "runtime/sha256.h"
#include "runtime/unicode.h"

namespace quandrel {

using fileio::FileIdentity;

namespace {

[[noreturn]] void failWith(FileTransferError error) { fail(error); }

// Reads the next piece of at most `length` bytes into `buffer`; a read
// error or the end of the file before `length` bytes is `integrity`.
ByteSpan readPiece(int fd, std::vector<std::uint8_t>& buffer, std::size_t length) {
  auto got = fileio::readSome(fd, std::span(buffer.data(), length));
  if (!got || *got == 0) failWith(FileTransferError::integrity);
  return ByteSpan(buffer.data(), *got);
}

bool unchanged(int fd, const FileIdentity& reference) {
  auto now = fileio::statOf(fd);
  return now && now->unchanged(reference);
}

// The name passes the manifest's rules for one path component.
void checkComponent(const std::string& name) {
  TransferEntry probe{Uuid::random(), {name}, TransferEntry::Kind::directory, 0, {}, {}, {}};
  FileManifest(Uuid::random(), {probe}, false).validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
}

std::vector<std::string> sourcePath(const std::string& url) {
  auto pieces = fileio::fileUrlComponents(url);
  if (!pieces || pieces->empty()) failWith(FileTransferError::unsafePath);
  for (const auto& piece : *pieces) {
    if (piece == "." || piece == "..") failWith(FileTransferError::unsafePath);
  }
  return std::move(*pieces);
}

}  // namespace

// Records the items of one walk; lives only while the snapshot is made.
class FileSnapshot::Builder {
public:
  Builder(bool streaming, std::int64_t maxEntries, ByteLimit limit, const Progress& progress,
          const Authorize& authorize)
      : streaming_(streaming), maxEntries_(maxEntries), limit_(limit), progress_(progress), authorize_(authorize) {}

  // Records the item `name` in the source folder `from` and everything
  // under it; `to` is the matching folder of the copy (-1 when streaming).
  void record(const std::string& name, int from, int to, std::vector<std::string> path,
              std::vector<std::string> source);

  std::vector<TransferEntry> entries;
  std::map<Uuid, Source> sourceFiles;

private:
  void checkAuthorized() const {
    if (!authorize_()) failWith(FileTransferError::revoked);
  }
  void recordLink(const std::string& name, int from, const FileIdentity& reference, std::vector<std::string> path);
  void recordFolder(int folder, int to, const std::string& name, const FileIdentity& reference,
                    std::vector<std::string> path, std::vector<std::string> source);
  void recordFile(int file, int to, const std::string& name, const FileIdentity& reference,
                  std::vector<std::string> path, std::vector<std::string> source);
  std::string copyContent(int file, int copy, std::uint64_t size);

  bool streaming_;
  std::int64_t maxEntries_;
  ByteLimit limit_;
  const Progress& progress_;
  const Authorize& authorize_;
  std::uint64_t bytes_ = 0;
};

void FileSnapshot::Builder::record(const std::string& name, int from, int to, std::vector<std::string> path,
                                   std::vector<std::string> source) {
  checkAuthorized();
  if (static_cast<std::int64_t>(entries.size()) >= maxEntries_ || path.size() > kMaximumDepth) {
    failWith(FileTransferError::limitExceeded);
  }
  checkComponent(name);
  auto reference = fileio::statAt(from, name);
  if (!reference) failWith(FileTransferError::unavailable);
  if (reference->isSymbolicLink()) return recordLink(name, from, *reference, std::move(path));
  if (!reference->isDirectory() && !reference->isRegularFile()) failWith(FileTransferError::unsafePath);

  auto opened = reference->isDirectory() ? fileio::openDirectoryAt(from, name) : fileio::openForReadingAt(from, name);
  if (!opened) failWith(FileTransferError::unsafePath);
  if (!unchanged(opened->get(), *reference)) failWith(FileTransferError::integrity);
  if (reference->isDirectory()) {
    recordFolder(opened->get(), to, name, *reference, std::move(path), std::move(source));
  } else {
    recordFile(opened->get(), to, name, *reference, std::move(path), std::move(source));
  }
}

void FileSnapshot::Builder::recordLink(const std::string& name, int from, const FileIdentity& reference,
                                       std::vector<std::string> path) {
  // A selected item must be what it names, not a pointer elsewhere.
  if (path.size() == 1) failWith(FileTransferError::unsafePath);
  auto text = fileio::readLinkAt(from, name);
  if (!text || text->empty() || !isValidUtf8(*text)) failWith(FileTransferError::unsafePath);
  auto again = fileio::statAt(from, name);
  if (!again || again->inode != reference.inode || again->modifiedSeconds != reference.modifiedSeconds ||
      again->modifiedNanoseconds != reference.modifiedNanoseconds) {
    failWith(FileTransferError::integrity);
  }
  entries.push_back({Uuid::random(), std::move(path), TransferEntry::Kind::symbolicLink, 0, {}, *text, {}});
}

void FileSnapshot::Builder::recordFolder(int folder, int to, const std::string& name, const FileIdentity& reference,
                                         std::vector<std::string> path, std::vector<std::string> source) {
  FileDescriptor copy;
  if (!streaming_) {
    // The copy's folders stay private; the source mode is only recorded.
    if (!fileio::makeDirectoryAt(to, name, 0700)) failWith(FileTransferError::unavailable);
    auto opened = fileio::openDirectoryAt(to, name);
    if (!opened) failWith(FileTransferError::unavailable);
    copy = std::move(*opened);
  }
  entries.push_back({Uuid::random(), path, TransferEntry::Kind::directory, 0, {}, {}, reference.permissions()});

  auto listing = fileio::DirectoryListing::open(folder);
  if (!listing) failWith(FileTransferError::unavailable);
  for (;;) {
    auto next = listing->next();
    if (!next) failWith(FileTransferError::unavailable);
    if (!*next) break;
    auto childPath = path;
    childPath.push_back(**next);
    auto childSource = source;
    childSource.push_back(**next);
    record(**next, folder, copy.get(), std::move(childPath), std::move(childSource));
  }
  copy.reset();
  checkAuthorized();
  // A name added or removed during the walk changes the folder's times.
  if (!unchanged(folder, reference)) failWith(FileTransferError::integrity);
}

void FileSnapshot::Builder::recordFile(int file, int to, const std::string& name, const FileIdentity& reference,
                                       std::vector<std::string> path, std::vector<std::string> source) {
  if (reference.size < 0) failWith(FileTransferError::unavailable);
  const auto size = static_cast<std::uint64_t>(reference.size);
  if (size > limit_.bytes || bytes_ > limit_.bytes - size) failWith(limit_.error);
  TransferEntry entry{Uuid::random(), std::move(path), TransferEntry::Kind::file, size, {}, {}, reference.permissions()};
  if (streaming_) {
    bytes_ += size;
    sourceFiles.emplace(entry.id, Source{std::move(source), reference});
    entries.push_back(std::move(entry));
    progress_(bytes_);
    return;
  }
  auto copy = fileio::createFileAt(to, name, 0600);
  if (!copy) failWith(FileTransferError::unavailable);
  entry.sha256 = copyContent(file, copy->get(), size);
  bytes_ += size;
  entries.push_back(std::move(entry));
  copy->reset();
  checkAuthorized();
  // Growth or any other change of the source during the copy shows here.
  if (!unchanged(file, reference)) failWith(FileTransferError::integrity);
}

// Copies exactly `size` bytes of `file` into `copy` and returns their digest.
std::string FileSnapshot::Builder::copyContent(int file, int copy, std::uint64_t size) {
  std::vector<std::uint8_t> buffer(kCopyBufferBytes);
  Sha256 hash;
  std::uint64_t done = 0;
  while (done < size) {
    checkAuthorized();
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    ByteSpan piece = readPiece(file, buffer, wanted);
    hash.update(piece);
    if (!fileio::writeAll(copy, piece)) failWith(FileTransferError::unavailable);
    done += piece.size();
    progress_(bytes_ + done);
  }
  return hash.finishHex();
}

FileSnapshot::ByteLimit FileSnapshot::byteLimit(std::optional<std::uint64_t> capacity, std::uint64_t maxBytes,
                                                bool streaming) {
  const std::uint64_t available = capacity.value_or(0);
  const std::uint64_t reserve = available > kReserveBytes ? available - kReserveBytes : 0;
  const FileTransferError error =
      reserve < maxBytes ? FileTransferError::insufficientSpace : FileTransferError::limitExceeded;
  return {streaming ? maxBytes : std::min(reserve, maxBytes), error};
}

FileSnapshot::FileSnapshot(std::span<const std::string> sources, const std::filesystem::path& parent,
                           std::int64_t maxEntries, std::uint64_t maxBytes, bool streaming, Progress progress,
                           Authorize authorize)
    : streaming_(streaming), authorize_(std::move(authorize)) {
  if (sources.empty() || !authorize_()) failWith(FileTransferError::revoked);
  // The parent is reached without links up front: the copy is read back
  // through it later, so a parent behind a link could never be streamed.
  auto parentPath = fileio::absoluteComponents(parent);
  if (!parentPath) failWith(FileTransferError::unsafePath);
  parentFd_ = openDirectory(*parentPath);
  auto capacity = fileio::availableBytes(parentFd_.get());
  const ByteLimit limit = byteLimit(capacity ? std::optional(*capacity) : std::nullopt, maxBytes, streaming);

  auto made = fileio::makePrivateDirectory(parentFd_.get(), kFolderPrefix);
  if (!made) failWith(FileTransferError::unavailable);
  folderName_ = made->name;
  snapshotFd_ = std::move(made->fd);
  directory_ = parent / folderName_;
  auto identity = fileio::statOf(snapshotFd_.get());
  if (!identity) {
    snapshotFd_.reset();
    fileio::removeTree(parentFd_.get(), folderName_);
    failWith(FileTransferError::unavailable);
  }
  folderIdentity_ = *identity;
  try {
    Builder builder(streaming, maxEntries, limit, progress, authorize_);
    for (const auto& url : sources) {
      auto path = sourcePath(url);
      std::vector<std::string> holder(path.begin(), path.end() - 1);
      FileDescriptor folder = openDirectory(holder);
      builder.record(path.back(), folder.get(), snapshotFd_.get(), {path.back()}, path);
    }
    manifest_ = FileManifest(Uuid::random(), std::move(builder.entries), streaming);
    sourceFiles_ = std::move(builder.sourceFiles);
    for (const auto& entry : manifest_.entries) {
      if (entry.kind == TransferEntry::Kind::file) fileEntries_.emplace(entry.id, entry);
    }
    manifest_.validate(maxEntries, limit.bytes);
    if (!authorize_()) failWith(FileTransferError::revoked);
  } catch (...) {
    snapshotFd_.reset();
    fileio::removeTree(parentFd_.get(), folderName_, folderIdentity_);
    throw;
  }
}

FileSnapshot::~FileSnapshot() { cancel(); }

FileDescriptor FileSnapshot::openDirectory(std::span<const std::string> components,
                                           const fileio::FolderFailure& failure) {
  return fileio::openFolderByPath(components, failure);
}

void FileSnapshot::cancel() {
  {
    std::lock_guard guard(stateLock_);
    if (closed_) return;
    closed_ = true;
  }
  fileio::removeTree(parentFd_.get(), folderName_, folderIdentity_);
}

bool FileSnapshot::isClosed() const {
  std::lock_guard guard(stateLock_);
  return closed_;
}

void FileSnapshot::ensureOpen() const {
  if (isClosed() || !authorize_()) failWith(FileTransferError::revoked);
}

// Opens the file to send: the recorded source when streaming, else the copy.
FileDescriptor FileSnapshot::openEntry(const TransferEntry& file, const Source* source) const {
  FileDescriptor folder;
  std::string name;
  if (source != nullptr) {
    std::vector<std::string> holder(source->path.begin(), source->path.end() - 1);
    folder = openDirectory(holder);
    name = source->path.back();
  } else {
    std::vector<std::string> holder(file.path.begin(), file.path.end() - 1);
    auto opened = fileio::openDirectoryPath(snapshotFd_.get(), holder);
    if (!opened) failWith(FileTransferError::unsafePath);
    folder = std::move(*opened);
    name = file.path.back();
  }
  auto opened = fileio::openForReadingAt(folder.get(), name);
  if (!opened) failWith(FileTransferError::unavailable);
  return std::move(*opened);
}

std::string FileSnapshot::stream(const Uuid& entry, std::size_t chunkSize, const Consume& consume) const {
  // Not owned here: the aliasing handle only lends the reader this object.
  Reader reader = open(std::shared_ptr<const FileSnapshot>(std::shared_ptr<const FileSnapshot>(), this), entry,
                       chunkSize);
  while (auto piece = reader.next()) consume(piece->first, piece->second);
  return reader.finish();
}

FileSnapshot::Reader FileSnapshot::open(std::shared_ptr<const FileSnapshot> snapshot, const Uuid& entry,
                                        std::size_t chunkSize) {
  if (chunkSize < 1 || chunkSize > kMaximumChunkBytes) failWith(FileTransferError::limitExceeded);
  snapshot->ensureOpen();
  auto found = snapshot->fileEntries_.find(entry);
  if (found == snapshot->fileEntries_.end()) failWith(FileTransferError::revoked);
  const TransferEntry& file = found->second;
  auto source = snapshot->sourceFiles_.find(entry);
  const Source* recorded = source == snapshot->sourceFiles_.end() ? nullptr : &source->second;

  FileDescriptor fd = snapshot->openEntry(file, recorded);
  auto opened = fileio::statOf(fd.get());
  if (!opened || !opened->isRegularFile() || opened->size < 0 || static_cast<std::uint64_t>(opened->size) != file.size ||
      (recorded != nullptr && !opened->unchanged(recorded->reference))) {
    failWith(FileTransferError::integrity);
  }
  FileIdentity identity = *opened;
  return Reader(std::move(snapshot), file, recorded, std::move(fd), identity, chunkSize);
}

FileSnapshot::Reader::Reader(std::shared_ptr<const FileSnapshot> snapshot, TransferEntry file, const void* source,
                             FileDescriptor fd, FileIdentity opened, std::size_t chunkSize)
    : snapshot_(std::move(snapshot)),
      file_(std::move(file)),
      source_(source),
      fd_(std::move(fd)),
      opened_(opened),
      buffer_(chunkSize) {}

std::optional<std::pair<ByteSpan, std::uint64_t>> FileSnapshot::Reader::next() {
  if (offset_ >= file_.size) return std::nullopt;
  snapshot_->ensureOpen();
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), file_.size - offset_));
  ByteSpan piece = readPiece(fd_.get(), buffer_, wanted);
  hash_.update(piece);
  const std::uint64_t at = offset_;
  offset_ += piece.size();
  return std::make_pair(piece, at);
}

std::string FileSnapshot::Reader::finish() {
  if (offset_ < file_.size) failWith(FileTransferError::integrity);
  std::string digest = hash_.finishHex();
  if (snapshot_->isClosed() || !snapshot_->authorize_() || !unchanged(fd_.get(), opened_)) {
    failWith(FileTransferError::integrity);
  }
  if (file_.sha256 ? *file_.sha256 != digest : source_ == nullptr) failWith(FileTransferError::integrity);
  return digest;
}

}  // namespace quandrel
