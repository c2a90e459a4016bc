#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_transfer_error.h"
#include "core/transfer_entry.h"
#include "engine/fileio/file_identity.h"
#include "engine/paste/file_placement.h"
#include "engine/paste/file_transfer_progress.h"
#include "engine/paste/partial_file_record.h"
#include "runtime/bytes.h"
#include "runtime/file_descriptor.h"
#include "runtime/sha256.h"
#include "runtime/uuid.h"

namespace quandrel {

// Places the items of one pull straight into the folder the person pasted
// into, in the offering side's walk order: folders, regular files (written
// piece by piece and verified against their SHA-256) and symbolic links.
//
// Safety rules it is built around:
// - the destination is opened once, from "/" without following a link, and
//   used only through that descriptor;
// - every item is made relative to its parent's descriptor; the parent is
//   checked again for every entry from the destination, one component at a
//   time without following a link, and must be a folder this same pull
//   created or merged (same device and inode), so neither a peer's path nor
//   a link or folder swapped in meanwhile can lead outside the destination.
//   Each folder is opened (O_NOFOLLOW | O_DIRECTORY) once and kept open
//   while entries go on arriving beneath it; later entries check each
//   level by reading the status of its name in the level above;
// - new files are created exclusively (O_EXCL | O_NOFOLLOW); links are
//   created, never followed;
// - a file is written under a hidden name of the pull's own beside where it
//   belongs (see PartialFileRecord, which lets a later start remove it should
//   the program die meanwhile) and takes its name only once its checksum
//   holds, so no half-written file ever carries an item's name;
// - an existing item is never overwritten in place: with `overwriteAll` the
//   new item is made under a temporary name beside it (a folder or link under
//   ".quandrel-replacement-<UUID>"), the two names are exchanged atomically,
//   and the old item is removed only while it is still the item seen at
//   admission;
// - permissions from the peer are applied as `mode & ~umask`; folders stay
//   0700 until the commit;
// - a failed pull keeps every completed item and removes only the file being
//   written.
//
// With placement threads, a new file of at most `kPlacedFileBytes` (one
// that replaces nothing) is kept in memory until its digest holds and then
// made by a FilePlacement under the same rules: its hidden name, written,
// its permissions, renamed. Files then take their names in any order, each
// after the folders above it; a later entry of the same name waits for it;
// a failure of one is thrown by the next operation (or `commit`, which
// waits for them all), and `cancel` waits for them too: a file whose digest
// held is complete, and stays as it would have.
//
// Errors are thrown as `Error<FileTransferError>`. Not thread-safe: the
// paste engine calls every operation (and `authorize`) on its own queue, or
// exclusively with it (ExclusiveEngineQueue); the placement's threads touch
// only the files handed to them.
class DirectFileReceiver {
public:
  using Authorize = std::function<bool()>;

  static constexpr std::string_view kReplacementPrefix = ".quandrel-replacement-";
  static constexpr std::size_t kMaximumComponents = 64;
  static constexpr std::size_t kMaximumPieceBytes = 65536;
  static constexpr int kRemovalDepth = 128;
  static constexpr std::uint16_t kDefaultFolderMode = 0755;
  static constexpr std::uint16_t kDefaultFileMode = 0644;
  // The largest file made by the placement threads; larger ones are written as they arrive.
  static constexpr std::uint64_t kPlacedFileBytes = 65536;

  // Opens `destination` (a file URL) from "/" without following links. The
  // folders of half-written files are recorded in `partialRecords` (none when
  // empty). Small files are made on `placementThreads` threads of their own
  // (none: on the calling thread, as they arrive). Throws `revoked` when it
  // is not a file URL or `authorize` refuses, `unsafePath` when a component
  // cannot be opened as a folder without following a link, `unavailable`
  // when "/" cannot be opened.
  DirectFileReceiver(std::string destination, Authorize authorize, std::filesystem::path partialRecords = {},
                     std::size_t placementThreads = 0);
  // Cancels (see `cancel`).
  ~DirectFileReceiver();
  DirectFileReceiver(const DirectFileReceiver&) = delete;
  DirectFileReceiver& operator=(const DirectFileReceiver&) = delete;

  const std::string& destination() const { return destination_; }
  // File content bytes written so far, over all files.
  std::uint64_t bytes() const { return bytes_; }
  // Regular files completed (placed files once handed over).
  std::uint64_t files() const { return files_; }

  // Those of `names` (single path components) that name an item in the
  // destination now, in their order; no link is followed. Never throws.
  std::vector<std::string> existing(const std::vector<std::string>& names) const;

  // The person's one answer for every existing item of this pull.
  void setConflictChoice(FileConflictChoice choice) { conflictChoice_ = choice; }
  std::optional<FileConflictChoice> conflictChoice() const { return conflictChoice_; }

  // Takes one announced item: true when it will be placed (for a file: its
  // pieces are expected next), false when it is skipped (`skipAll` and an
  // item of that name exists). Throws: `revoked` (finished, not authorised,
  // or an existing item with `cancel`); `invalidSequence` (a file still being
  // written, a path of 0 or over 64 components); the validation error of a
  // component or of the entry (`unsafePath`, `invalidManifest`, ...);
  // `unsafePath` (a parent folder not placed by this pull or no longer the
  // same on disk); `destinationExists` (an existing item and no choice yet);
  // `insufficientSpace` (the file does not fit); `integrity` (a replaced item
  // changed); `unavailable` (the file's folder cannot be recorded); the
  // system error mapping of a failing call.
  bool admit(const TransferEntry& entry);

  // Writes the next piece of the active file. Throws `revoked`;
  // `invalidSequence` for no active file, another id, a wrong offset, an
  // empty piece, one over 65536 bytes or beyond the announced size; the
  // system error mapping of a failed write (the file stays active).
  void append(ByteSpan data, const Uuid& id, std::uint64_t offset);

  // Finishes the active file: checks its length and digest (64 lower-case
  // hexadecimal characters), applies its permissions and gives it its name:
  // renamed into place, or exchanged with the item it replaces. Throws
  // `revoked`; `integrity` for no active file, another id, a short file, a
  // malformed or differing digest, or a replaced item that changed;
  // `destinationExists` when an item took the name meanwhile; the system
  // error mapping otherwise.
  void end(const Uuid& id, std::string_view digest);

  // Applies the recorded folder permissions, deepest first, and returns the
  // file URLs of the top-level items placed or merged, in admission order.
  // Throws `revoked`; `incomplete` while a file is active or before any
  // top-level entry; `unsafePath` when a recorded folder is gone or replaced.
  std::vector<std::string> commit();

  // Ends the pull: removes the file being written (only while its name still
  // names it) and refuses every later operation. Completed items stay.
  // Idempotent; never throws.
  void cancel() noexcept;

private:
  struct Folder {
    std::optional<std::uint16_t> mode;  // absent for a merged existing folder
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  struct Active {
    TransferEntry entry;
    FileDescriptor fd;  // empty while the content is kept for the placement
    // The content so far, of a file the placement makes once it is complete,
    // and the absolute path of its folder, which the placement puts on record.
    std::optional<Bytes> kept;
    std::vector<std::string> recorded;
    // Borrowed: the folder's descriptor held in `opened_` (or `root_`),
    // which stays as it is while a file is active (admit refuses then).
    int parent = -1;
    std::uint64_t offset = 0;
    Sha256 hash;
    std::string name;  // the hidden name written under
    std::optional<fileio::FileIdentity> replacing;
  };

  // A folder on the way from the destination to the last parent reached,
  // open, with the identity it was verified to have when it was opened.
  struct OpenFolder {
    std::string name;
    // Shared with the placement's files in it, which keep it open.
    std::shared_ptr<const FileDescriptor> fd;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  void pass() const;
  // The descriptor of the parent folder of `path`, borrowed: valid until the
  // next call or the end of the pull.
  int parent(const std::vector<std::string>& path);
  // Whether the folders above `path` are recorded: their names were then
  // validated when they were admitted.
  bool knownParent(const std::vector<std::string>& path) const;
  // Places a new item; `replacing` is the status of the existing item of
  // that name, absent when there is none.
  void create(const TransferEntry& entry, int parent, const std::optional<fileio::FileIdentity>& replacing);
  void createFile(const TransferEntry& entry, int parent, const std::optional<fileio::FileIdentity>& replacing);
  void noteRoot(const TransferEntry& entry);
  // The shared descriptor of `parent`, one of `opened_` or `root_`.
  std::shared_ptr<const FileDescriptor> shared(int parent) const;
  // Hands the complete, verified active file to the placement.
  void placeKept();

  // Exchanges the new item `temporary` with `name` in `folder` when `name`
  // is still `expected`, then removes the old item.
  static void installReplacement(int folder, const std::string& temporary, const std::string& name,
                                 const fileio::FileIdentity& expected);
  static std::string temporaryName();

  std::string destination_;
  std::vector<std::string> destinationComponents_;
  Authorize authorize_;
  std::shared_ptr<const FileDescriptor> root_;
  // The process's umask, read once for the pull.
  std::uint32_t umask_ = 0;
  // The folders from the destination down to the last parent reached.
  std::vector<OpenFolder> opened_;
  PartialFileRecord partials_;
  std::map<std::vector<std::string>, Folder> directories_;
  std::vector<std::string> roots_;
  std::optional<Active> active_;
  // Absent without placement threads; stopped before `partials_` closes.
  std::unique_ptr<FilePlacement> placement_;
  std::optional<FileConflictChoice> conflictChoice_;
  bool sawRoot_ = false;
  bool finished_ = false;
  std::uint64_t bytes_ = 0;
  std::uint64_t files_ = 0;
  // The free space last read, less what was admitted since, and the files
  // admitted on it: read again when a file would not fit in it, and after
  // every `kSpaceRereadFiles` files (others write to the disk too).
  std::optional<std::uint64_t> space_;
  std::size_t spaceFiles_ = 0;
  static constexpr std::size_t kSpaceRereadFiles = 256;
};

}  // namespace quandrel
