#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_descriptor.h"
#include "runtime/uuid.h"

namespace quandrel {

// Where one pull may leave half-written files, kept so that a program that
// died during a pull (crash, kill, power loss) can remove them at its next
// start. A pull writes every file under a hidden name of its own,
// ".quandrel-partial-<PULL>-<n>", beside where it belongs, and renames it only
// once its checksum holds; before its first such file in a folder, the
// folder's file URL is appended to the record "<PULL>.folders" in the record
// folder and synced to the disk. The record goes when the pull ends.
//
// `removeLeftovers`, at start, removes from every recorded folder the regular
// files carrying a recorded pull's own prefix, and then the record: nothing
// else is ever removed, folders are reached from "/" without following a
// link, and links are never followed nor removed.
//
// Threads: `note` and `close` may be called from several threads (the
// engine's queue and the pull's placement thread); the rest from one.
class PartialFileRecord {
public:
  static constexpr std::string_view kPartialPrefix = ".quandrel-partial-";
  static constexpr std::string_view kRecordSuffix = ".folders";
  // A longer record is not read (its leftovers stay), only removed.
  static constexpr std::size_t kMaximumRecordBytes = std::size_t{64} << 20;

  // Records into `folder` (made 0700 with its parents when the first folder
  // is noted); an empty path records nothing, and names are still given.
  explicit PartialFileRecord(std::filesystem::path folder);
  // Removes the record (see `close`).
  ~PartialFileRecord();
  PartialFileRecord(const PartialFileRecord&) = delete;
  PartialFileRecord& operator=(const PartialFileRecord&) = delete;

  const Uuid& pull() const { return pull_; }
  // A fresh hidden name for the pull's next file.
  std::string nextName();
  // Makes sure the folder at the absolute path `components` is in the
  // record, on the disk, before the pull puts a file there. False when the
  // record cannot be written (nothing is then to be put there).
  [[nodiscard]] bool note(const std::vector<std::string>& components);
  // The pull ended: its record goes. Idempotent.
  void close() noexcept;

  // At start, before any pull: removes the leftovers of every pull recorded
  // in `folder` and their records. Answers how many files were removed.
  static std::size_t removeLeftovers(const std::filesystem::path& folder);

private:
  // Under `mutex_`.
  bool open();
  void closeLocked() noexcept;
  bool appendLine(const std::string& line);

  std::filesystem::path folder_;
  Uuid pull_;
  std::mutex mutex_;  // guards the record: `file_`, `created_`, `noted_`, `lastNoted_`
  std::uint64_t count_ = 0;
  FileDescriptor file_;
  bool created_ = false;  // the record file exists (until `close`)
  std::set<std::string> noted_;
  // The folder noted last, as given: files of one folder mostly come in a row.
  std::vector<std::string> lastNoted_;
};

}  // namespace quandrel
