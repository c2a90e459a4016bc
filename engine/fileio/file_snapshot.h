#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_manifest.h"
#include "core/file_transfer_error.h"
#include "engine/fileio/file_identity.h"
#include "engine/fileio/folder_opening.h"
#include "runtime/bytes.h"
#include "runtime/file_descriptor.h"
#include "runtime/sha256.h"
#include "runtime/uuid.h"

namespace quandrel {

// The sending side's fixed, verified view of a selection of files and
// folders. Creation walks every selected item without following a link,
// opening each folder relative to its parent's descriptor, records every
// folder, regular file and link as a `TransferEntry`, and builds the
// manifest to offer. In copy mode every regular file is copied, while its
// SHA-256 is computed, into a private folder made for this snapshot, so
// later changes to the sources cannot reach the peer; in streaming mode
// nothing is copied and each file's identity is recorded instead, to be
// checked again when it is sent. Either way every item is checked to be
// unchanged at the end of its reading.
//
// Errors are thrown as `Error<FileTransferError>` unless stated otherwise.
//
// Threads: creation runs on the caller's thread and calls `progress` and
// `authorize` there. Afterwards the object is immutable except for its
// closed flag, so `stream` may run on any thread, for any file, any number of
// times, while `cancel` may come from another thread.
class FileSnapshot {
public:
  using Progress = std::function<void(std::uint64_t bytes)>;
  using Authorize = std::function<bool()>;
  // Receives one piece of a file and the offset of its first byte; whatever
  // it throws ends the stream and reaches the caller of `stream`.
  using Consume = std::function<void(ByteSpan piece, std::uint64_t offset)>;

  // Free space the copy keeps untouched on the working folder's volume.
  static constexpr std::uint64_t kReserveBytes = 268435456;
  static constexpr std::size_t kCopyBufferBytes = 65536;
  static constexpr std::size_t kMaximumChunkBytes = 65536;
  static constexpr std::size_t kMaximumDepth = 64;
  static constexpr std::string_view kFolderPrefix = "snapshot-";

  // Snapshots `sources` (file URLs, in order) with its private folder made
  // from "snapshot-XXXXXX" in `parent`, an absolute path of a folder reached
  // without links. `progress` receives the bytes recorded (streaming) or
  // copied (copy mode) so far; `authorize` is asked before and after the
  // walk, before every item and every piece copied. Throws:
  // - `revoked`: no sources, or not authorised;
  // - `unsafePath`: `parent` is not a folder reachable without links; a
  //   source that is no file URL, has no path or a "." or ".." piece, lies
  //   below a folder that cannot be opened without links, or is itself a
  //   link; a name the manifest refuses (control or format characters, ":",
  //   "\" and so on); a link text outside 1...4096 bytes or not UTF-8; a
  //   FIFO, socket or device; an item that cannot be opened without
  //   following a link;
  // - `limitExceeded`: more than `maxEntries` entries, a path deeper than 64
  //   components, or more bytes than `maxBytes`;
  // - `insufficientSpace`: in copy mode, more bytes than the volume's free
  //   space beyond the reserve, when that is below `maxBytes`;
  // - `integrity`: an item changed between its examination and the end of
  //   its reading, a read failed or a file ended early;
  // - `unavailable`: the private folder, a copy or a folder in it cannot be
  //   made or written, an item's status or a listing cannot be read;
  // - the manifest's own validation errors.
  // Nothing is left on disk when it throws.
  FileSnapshot(std::span<const std::string> sources, const std::filesystem::path& parent, std::int64_t maxEntries,
               std::uint64_t maxBytes, bool streaming, Progress progress, Authorize authorize);
  // Cancels: the private folder never outlives the snapshot.
  ~FileSnapshot();
  FileSnapshot(const FileSnapshot&) = delete;
  FileSnapshot& operator=(const FileSnapshot&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  const FileManifest& manifest() const { return manifest_; }
  bool streaming() const { return streaming_; }

  // Hands the content of the file entry `entry` to `consume` in pieces of
  // at most `chunkSize` bytes, in order, and returns the lower-case
  // hexadecimal SHA-256 of exactly the bytes handed over. Throws
  // `limitExceeded` for a chunk size outside 1...65536; `revoked` when
  // cancelled, not authorised or `entry` is no file of the manifest;
  // `unsafePath` when a folder on a source's path can no longer be opened
  // without links; `unavailable` when the file cannot be opened; `integrity`
  // when it is no regular file of the recorded size, changed since the walk
  // or while it was read, a read fails, the snapshot was cancelled during
  // the last piece, or the digest differs from the recorded one; and
  // whatever `consume` throws. The snapshot stays as it was.
  std::string stream(const Uuid& entry, std::size_t chunkSize, const Consume& consume) const;

  // The same reading, one piece per call, for a sender that waits between
  // pieces (for the peer, say) without holding a thread. Made by `open`,
  // which checks and throws like `stream` before the first piece; `next`
  // throws like `stream` while reading; `finish` makes the final checks and
  // returns the digest. The reader keeps the snapshot alive and must be used
  // by one thread at a time.
  class Reader {
  public:
    // The next piece and its offset; nothing once the whole file was read.
    std::optional<std::pair<ByteSpan, std::uint64_t>> next();
    // After the last piece: the lower-case hexadecimal SHA-256, or throws.
    std::string finish();
    std::uint64_t size() const { return file_.size; }

  private:
    friend class FileSnapshot;
    Reader(std::shared_ptr<const FileSnapshot> snapshot, TransferEntry file, const void* source, FileDescriptor fd,
           fileio::FileIdentity opened, std::size_t chunkSize);

    std::shared_ptr<const FileSnapshot> snapshot_;
    TransferEntry file_;
    const void* source_;  // the recorded source (streaming mode), else null
    FileDescriptor fd_;
    fileio::FileIdentity opened_;
    std::vector<std::uint8_t> buffer_;
    Sha256 hash_;
    std::uint64_t offset_ = 0;
  };
  static Reader open(std::shared_ptr<const FileSnapshot> snapshot, const Uuid& entry, std::size_t chunkSize);

  // Closes the snapshot and deletes its private folder (errors ignored).
  // Idempotent; callable from any thread. A running `stream` stops at its
  // next piece.
  void cancel();

  // Opens the folder at an absolute path without following links; see `fileio::openFolderByPath`.
  static FileDescriptor openDirectory(std::span<const std::string> components,
                                      const fileio::FolderFailure& failure = {});

  // How many bytes the selection may hold and the error for more: in
  // streaming mode `maxBytes`; in copy mode the smaller of `maxBytes` and
  // the free space beyond the reserve (`capacity` minus 256 MiB, 0 when not
  // positive; no capacity counts as 0). The error is `insufficientSpace`
  // when that free space is below `maxBytes`, otherwise `limitExceeded`.
  struct ByteLimit {
    std::uint64_t bytes;
    FileTransferError error;
    friend bool operator==(const ByteLimit&, const ByteLimit&) = default;
  };
  static ByteLimit byteLimit(std::optional<std::uint64_t> capacity, std::uint64_t maxBytes, bool streaming);

private:
  class Builder;
  struct Source {
    std::vector<std::string> path;   // absolute path of the source file, as components
    fileio::FileIdentity reference;  // its identity when the walk recorded it
  };

  bool isClosed() const;
  void ensureOpen() const;
  FileDescriptor openEntry(const TransferEntry& file, const Source* source) const;

  std::filesystem::path directory_;
  FileManifest manifest_;
  bool streaming_ = false;
  std::map<Uuid, TransferEntry> fileEntries_;
  std::map<Uuid, Source> sourceFiles_;
  Authorize authorize_;
  FileDescriptor parentFd_;    // the folder holding `directory_`
  FileDescriptor snapshotFd_;  // `directory_` itself
  std::string folderName_;
  fileio::FileIdentity folderIdentity_;

  mutable std::mutex stateLock_;
  bool closed_ = false;  // guarded by stateLock_
};

}  // namespace quandrel
