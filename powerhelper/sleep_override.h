#pragma once

// Turns the system-wide "sleep disabled" setting on for the power helper and
// guarantees that the value that was there before comes back: after a
// release, after a termination signal, and after a crash of the helper or of
// the machine the next time the helper starts.
//
// State directory (owned by the effective user, mode 0700, never repaired):
// - "owner.lock": empty, mode 0600; its exclusive flock keeps a second helper
//   process away from the setting. Held from a successful enable until the
//   matching successful restore, and after a failed recovery.
// - "restore.json": the saved value as a bare JSON number (the helper writes
//   0; a reader accepts any JSON text of at most 127 bytes that decodes to the
//   integer 0 or 1). Made durable before the setting is turned on, deleted
//   only after the saved value is back in place and read back. Whoever finds
//   it puts its value back before doing anything else.
//
// Not thread-safe: one owner calls it from one thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "runtime/file_descriptor.h"

namespace quandrel {

class SleepOverride {
public:
  // The current setting (0 or 1), nothing when unknown.
  using Read = std::function<std::optional<int>()>;
  // Sets the setting; true on success.
  using Write = std::function<bool(int)>;

  static constexpr std::string_view kDefaultDirectory = "/var/lib/com.brightwerks.Quandrel.power";
  static constexpr std::string_view kLockFile = "owner.lock";
  static constexpr std::string_view kRestoreFile = "restore.json";
  static constexpr std::size_t kMaximumRestoreBytes = 127;

  SleepOverride(std::filesystem::path directory, Read read, Write write);
  // Puts a saved value back (restore), then releases the lock if still held.
  ~SleepOverride();
  SleepOverride(const SleepOverride&) = delete;
  SleepOverride& operator=(const SleepOverride&) = delete;

  // Turns the setting on for this process, or, while it already is this
  // process's, confirms that it still reads 1. Refuses (false, setting
  // untouched) when a leftover value cannot be put back first, the lock cannot
  // be taken, or the setting does not read exactly 0. Any failure after the
  // saved value reached the disk puts it back at once.
  bool enable();
  // Puts the saved value back, deletes "restore.json" and releases the lock;
  // with no saved value it only releases the lock. On failure everything stays
  // as it is and a later call retries.
  bool restore();
  // Puts back a value an earlier run left in "restore.json"; true also when
  // there is none. A damaged file fails with the lock held and the file kept.
  bool recover();

  // The value saved before this process turned the setting on; present exactly
  // while the override is this process's (or a recovered value is being put back).
  std::optional<int> previous() const { return previous_; }
  bool holdsLock() const { return lock_.valid(); }
  const std::filesystem::path& directory() const { return directory_; }

private:
  bool lock();
  void unlock();
  bool saveRestoreFile(int value);

  std::filesystem::path directory_;
  Read read_;
  Write write_;
  FileDescriptor lock_;
  std::optional<int> previous_;
};

}  // namespace quandrel
