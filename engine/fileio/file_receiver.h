#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_manifest.h"
#include "core/file_transfer_error.h"
#include "engine/fileio/file_identity.h"
#include "runtime/bytes.h"
#include "runtime/file_descriptor.h"
#include "runtime/sha256.h"
#include "runtime/uuid.h"

namespace quandrel {

// Writes one incoming pushed transfer into a private folder and exposes it
// only when every file has arrived complete and verified. Creation makes the
// folder ("transfer-XXXXXX" in the parent) and at once every folder of the
// manifest (0700 while the transfer runs); files then arrive one at a time in
// strictly consecutive pieces, hashed as they are written; commit creates the
// links, applies the folders' permissions deepest first and names the
// top-level items. Everything is reached from the transfer folder's
// descriptor without following links; received links are created, never
// followed. Permissions from the peer are applied reduced by the umask.
//
// Every operation names the connection epoch it comes from: another epoch
// than the transfer's, or a refusal of `authorize`, cancels the transfer.
// Cancelling deletes the folder; a committed folder stays until
// `releaseCommittedFiles`. Errors are `Error<FileTransferError>`.
//
// Not thread-safe: its owner calls everything from one serial queue, where
// `authorize` is called too.
class FileReceiver {
public:
  using Authorize = std::function<bool()>;

  // Free space that must remain on the parent's volume beyond the transfer.
  static constexpr std::uint64_t kReserveBytes = 268435456;
  static constexpr std::size_t kMaximumPieceBytes = 65536;
  static constexpr std::string_view kFolderPrefix = "transfer-";

  // One top-level item of a committed transfer.
  struct Item {
    std::filesystem::path path;
    bool isDirectory = false;
    friend bool operator==(const Item&, const Item&) = default;
  };

  // Throws the manifest's validation error; `revoked` when not authorised;
  // `unsafePath` when `parent` is not a folder reached without links;
  // `insufficientSpace` when the volume's free space beyond the reserve is
  // below the manifest's total; `unavailable` when the transfer folder cannot
  // be made; `unsafePath` or `unavailable` when a manifest folder cannot be
  // made (the folder is then deleted).
  FileReceiver(FileManifest manifest, Uuid epoch, const std::filesystem::path& parent, Authorize authorize);
  // An uncommitted receiver cancels itself; a committed one leaves its folder.
  ~FileReceiver();
  FileReceiver(const FileReceiver&) = delete;
  FileReceiver& operator=(const FileReceiver&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  const FileManifest& manifest() const { return manifest_; }
  std::uint64_t totalBytes() const { return totalBytes_; }

  // Every operation below first throws `unavailable` once cancelled or
  // committed, and cancels and throws `revoked` for another epoch or when not
  // authorised.

  // Starts the file `entry`: `invalidSequence` (cancelling) while another
  // file is active, for a finished file or an id that is no file of the
  // manifest; `unsafePath` when its folder cannot be reached without links;
  // `unavailable` when the file cannot be created (it exists, a link is in
  // its place, no room).
  void beginFile(const Uuid& entry, const Uuid& epoch);
  // Writes the next piece of the active file. `invalidSequence` (cancelling)
  // for another file, an offset other than the bytes written so far, an
  // empty piece or one over 65536 bytes, or one running past the file's
  // size; `unavailable` (cancelling) when writing fails.
  void append(ByteSpan piece, const Uuid& entry, std::uint64_t offset, const Uuid& epoch);
  // Ends the active file: `incomplete` (cancelling) when it is not the active
  // one or is short; `integrity` (cancelling) when the reference digest (the
  // streamed one for a streamed manifest, else the entry's) is missing,
  // malformed or differs; `unavailable` (cancelling) when flushing or setting
  // its permissions fails.
  void finishFile(const Uuid& entry, const Uuid& epoch, const std::optional<std::string>& streamedDigest);
  // Creates the links, applies folder permissions deepest first and returns
  // the top-level items in manifest order. `incomplete` (not cancelling)
  // while a file is active or files are missing; `unsafePath` or
  // `unavailable` (not cancelling: the owner cancels) when a link or a
  // folder's permissions cannot be made.
  std::vector<Item> commit(const Uuid& epoch);
  // Deletes a committed transfer's folder; does nothing otherwise.
  void releaseCommittedFiles();
  // Deletes everything unless committed or already cancelled. Idempotent.
  void cancel();

private:
  struct ActiveFile {
    TransferEntry entry;
    FileDescriptor fd;
    std::uint64_t offset = 0;
    Sha256 hash;
  };

  void pass(const Uuid& epoch);
  [[noreturn]] void cancelAndFail(FileTransferError error);
  FileDescriptor openParent(const std::vector<std::string>& path);
  void makeFolders();
  void makeLinks(const Uuid& epoch);
  void applyFolderPermissions();
  void removeFolder();

  std::filesystem::path directory_;
  FileManifest manifest_;
  std::uint64_t totalBytes_ = 0;
  std::map<Uuid, TransferEntry> fileEntries_;
  Uuid epoch_;
  Authorize authorize_;
  FileDescriptor parentFd_;
  FileDescriptor rootFd_;
  std::string folderName_;
  fileio::FileIdentity folderIdentity_;
  std::optional<ActiveFile> active_;
  std::set<Uuid> complete_;
  bool cancelled_ = false;
  bool committed_ = false;
};

}  // namespace quandrel
