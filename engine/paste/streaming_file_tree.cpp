#include "engine/paste/streaming_file_tree.h"

#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "core/file_manifest.h"
#include "engine/fileio/directory_listing.h"
#include "engine/fileio/directory_walk.h"
#include "engine/fileio/file_url.h"
#include "engine/fileio/folder_opening.h"
#include "engine/paste/file_copy_failure.h"
#include "runtime/error.h"
#include "runtime/sha256.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

using fileio::FileIdentity;
using Operation = FileCopyFailure::Operation;

[[noreturn]] void failCopy(Operation operation, int code, std::optional<FileTransferError> reason = std::nullopt) {
  throw FileCopyFailure(operation, code, reason);
}

void check(const StreamingFileTree::Authorize& authorize) {
  if (!authorize()) fail(FileTransferError::revoked);
}

// The folder holding the offered item and the item's name.
struct Offered {
  FileDescriptor folder;
  std::string name;
};

Offered openOffered(const std::string& url, const fileio::FolderFailure& failure) {
  auto components = fileio::fileUrlComponents(url);
  if (!components || components->empty()) fail(FileTransferError::unsafePath);
  std::string name = std::move(components->back());
  components->pop_back();
  return Offered{fileio::openFolderByPath(*components, failure), std::move(name)};
}

// The walk of `send`, one item at a time.
class Walk {
public:
  Walk(const StreamingFileTree::Authorize& authorize, const StreamingFileTree::Admit& admit,
       const StreamingFileTree::Entry& entry, const StreamingFileTree::Chunk& chunk,
       const StreamingFileTree::End& end)
      : authorize_(authorize), admit_(admit), entry_(entry), chunk_(chunk), end_(end) {}

  void item(int folder, const std::string& name, const std::vector<std::string>& path) {
    check(authorize_);
    if (path.size() > StreamingFileTree::kMaximumDepth)
      failCopy(Operation::sourceValidation, 0, FileTransferError::unsafePath);
    validateName(name);
    const auto status = fileio::statAt(folder, name);
    if (!status) failCopy(Operation::sourceMetadata, status.error());
    if (status->isSymbolicLink()) return link(folder, name, path);
    if (!status->isDirectory() && !status->isRegularFile())
      failCopy(Operation::sourceType, 0, FileTransferError::unsafePath);
    auto opened = fileio::openForReadingAt(folder, name);
    if (!opened) failCopy(Operation::sourceOpen, opened.error());
    const auto current = fileio::statOf(opened->get());
    if (!current) failCopy(Operation::sourceMetadata, current.error());
    if (!current->sameObject(*status) || (current->mode & S_IFMT) != (status->mode & S_IFMT))
      failCopy(Operation::sourceIntegrity, 0, FileTransferError::integrity);
    TransferEntry announced{Uuid::random(), path,
                            current->isDirectory() ? TransferEntry::Kind::directory : TransferEntry::Kind::file,
                            current->isDirectory() ? 0 : static_cast<std::uint64_t>(std::max<std::int64_t>(current->size, 0)),
                            std::nullopt, std::nullopt, current->permissions()};
    if (!announce(announced)) return;
    if (current->isDirectory()) return children(opened->get(), path);
    content(opened->get(), announced, *current);
  }

private:
  bool announce(const TransferEntry& announced) {
    if (admit_ && !admit_(announced)) return false;
    entry_(announced);
    return true;
  }

  static void validateName(const std::string& name) {
    // Ids of their own, made once: the manifest only carries the name to its checks.
    static const Uuid kManifest = Uuid::random();
    static const Uuid kEntry = Uuid::random();
    try {
      FileManifest(kManifest, {TransferEntry{kEntry, {name}, TransferEntry::Kind::directory, 0, {}, {}, {}}}, false)
          .validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
    } catch (const Error<FileTransferError>& error) {
      failCopy(Operation::sourceValidation, 0, error.code());
    }
  }

  void link(int folder, const std::string& name, const std::vector<std::string>& path) {
    if (path.size() == 1) failCopy(Operation::sourceLink, 0, FileTransferError::unsafePath);
    const auto target = fileio::readLinkAt(folder, name);
    if (!target && target.error() == ENAMETOOLONG) failCopy(Operation::sourceLink, 0, FileTransferError::unsafePath);
    if (!target) failCopy(Operation::sourceLink, target.error());
    if (target->empty() || !isValidUtf8(*target)) failCopy(Operation::sourceLink, 0, FileTransferError::unsafePath);
    announce(TransferEntry{Uuid::random(), path, TransferEntry::Kind::symbolicLink, 0, std::nullopt, *target,
                           std::nullopt});
  }

  void children(int folder, const std::vector<std::string>& path) {
    auto listing = fileio::DirectoryListing::open(folder);
    if (!listing) failCopy(Operation::sourceDirectory, listing.error());
    while (true) {
      check(authorize_);
      auto next = listing->next();
      if (!next) failCopy(Operation::sourceDirectory, next.error());
      if (!*next) return;
      auto childPath = path;
      childPath.push_back(**next);
      item(folder, **next, childPath);
    }
  }

  void content(int fd, const TransferEntry& announced, const FileIdentity& opened) {
    Sha256 hash;
    std::uint64_t offset = 0;
    while (offset < announced.size) {
      check(authorize_);
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(announced.size - offset, buffer_.size()));
      const auto count = fileio::readSome(fd, std::span(buffer_.data(), wanted));
      if (!count) failCopy(Operation::sourceRead, count.error());
      if (*count == 0) failCopy(Operation::sourceRead, 0, FileTransferError::integrity);
      const ByteSpan piece(buffer_.data(), *count);
      hash.update(piece);
      if (!chunk_(announced.id, piece, offset)) return;
      offset += *count;
    }
    const auto after = fileio::statOf(fd);
    if (!after) failCopy(Operation::sourceMetadata, after.error());
    if (!after->unchanged(opened)) failCopy(Operation::sourceIntegrity, 0, FileTransferError::integrity);
    end_(announced.id, hash.finishHex());
  }

  const StreamingFileTree::Authorize& authorize_;
  const StreamingFileTree::Admit& admit_;
  const StreamingFileTree::Entry& entry_;
  const StreamingFileTree::Chunk& chunk_;
  const StreamingFileTree::End& end_;
  std::array<std::uint8_t, StreamingFileTree::kPieceBytes> buffer_{};
};

// Adds the size of the regular files below one item to `total`.
void measureItem(int folder, const std::string& name, std::size_t depth, std::uint64_t& total,
                 const StreamingFileTree::Authorize& authorize) {
  check(authorize);
  if (depth > StreamingFileTree::kMaximumDepth) fail(FileTransferError::unsafePath);
  const auto status = fileio::statAt(folder, name);
  if (!status) fail(FileTransferError::unavailable);
  if (status->isRegularFile()) {
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(status->size, 0));
    if (size > std::numeric_limits<std::uint64_t>::max() - total) fail(FileTransferError::unavailable);
    total += size;
    return;
  }
  if (status->isSymbolicLink()) {
    if (depth == 1) fail(FileTransferError::unsafePath);
    return;
  }
  if (!status->isDirectory()) fail(FileTransferError::unsafePath);
  auto opened = fileio::openDirectoryAt(folder, name);
  if (!opened) fail(FileTransferError::unavailable);
  const auto current = fileio::statOf(opened->get());
  if (!current || !current->sameObject(*status)) fail(FileTransferError::integrity);
  auto listing = fileio::DirectoryListing::open(opened->get());
  if (!listing) fail(FileTransferError::unavailable);
  check(authorize);
  while (true) {
    auto next = listing->next();
    if (!next) fail(FileTransferError::unavailable);
    if (!*next) return;
    measureItem(opened->get(), **next, depth + 1, total, authorize);
    check(authorize);
  }
}

}  // namespace

std::uint64_t StreamingFileTree::measure(const std::vector<std::string>& urls, const Authorize& authorize) {
  std::uint64_t total = 0;
  for (const auto& url : urls) {
    check(authorize);
    const auto offered = openOffered(url, {});
    measureItem(offered.folder.get(), offered.name, 1, total, authorize);
  }
  check(authorize);
  return total;
}

void StreamingFileTree::send(const std::vector<std::string>& urls, const Authorize& authorize, const Admit& admit,
                             const Entry& entry, const Chunk& chunk, const End& end) {
  Walk walk(authorize, admit, entry, chunk, end);
  const fileio::FolderFailure parentFailure = [](int error) { failCopy(Operation::sourceParent, error); };
  for (const auto& url : urls) {
    const auto offered = openOffered(url, parentFailure);
    walk.item(offered.folder.get(), offered.name, {offered.name});
  }
}

}  // namespace quandrel
