#include "powerhelper/sleep_override.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/atomic_file.h"
#include "runtime/json.h"

namespace quandrel {

namespace {
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kLockFileMode = 0600;
constexpr mode_t kGroupOrOthers = 0077;
}  // namespace

SleepOverride::SleepOverride(std::filesystem::path directory, Read read, Write write)
    : directory_(std::move(directory)), read_(std::move(read)), write_(std::move(write)) {}

SleepOverride::~SleepOverride() {
  restore();
  unlock();
}

bool SleepOverride::lock() {
  if (lock_) return true;
  if (::mkdir(directory_.c_str(), kDirectoryMode) != 0 && errno != EEXIST) return false;
  struct stat facts {};
  if (::lstat(directory_.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid() ||
      (facts.st_mode & kGroupOrOthers) != 0) {
    return false;
  }
  auto file = directory_ / kLockFile;
  FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode));
  if (!fd) return false;
  if (::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid() ||
      (facts.st_mode & kGroupOrOthers) != 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  lock_ = std::move(fd);
  return true;
}

void SleepOverride::unlock() {
  if (!lock_) return;
  ::flock(lock_.get(), LOCK_UN);
  lock_.reset();
}

// writeFileAtomically flushes the file before the rename and the folder after
// it, so the new entry is durable when this returns true.
bool SleepOverride::saveRestoreFile(int value) {
  try {
    writeFileAtomically(directory_ / kRestoreFile, json::serializeBytes(json::encode(value)));
    return true;
  } catch (const Error<FileError>&) {
    return false;
  } catch (const json::EncodeError&) {
    return false;
  }
}

bool SleepOverride::enable() {
  if (previous_) return read_() == 1;
  if (!recover() || !lock()) {
    unlock();
    return false;
  }
  if (read_() != 0 || !saveRestoreFile(0)) {
    unlock();
    return false;
  }
  previous_ = 0;
  if (write_(1) && read_() == 1) return true;
  restore();
  return false;
}

bool SleepOverride::restore() {
  if (!previous_) {
    unlock();
    return true;
  }
  int value = *previous_;
  if (read_() != value && !(write_(value) && read_() == value)) return false;
  // A file that is already gone has nothing left to protect: the value is back.
  auto file = directory_ / kRestoreFile;
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return false;
  previous_.reset();
  unlock();
  return true;
}

bool SleepOverride::recover() {
  if (!lock()) return false;
  Bytes saved;
  try {
    saved = readFileBounded(directory_ / kRestoreFile, kMaximumRestoreBytes);
  } catch (const Error<FileError>& error) {
    if (error.code() != FileError::notFound) return false;
    unlock();
    return true;
  }
  int value = 0;
  try {
    value = json::decode<int>(json::parse(saved));
  } catch (const json::DecodeError&) {
    return false;
  }
  if (value != 0 && value != 1) return false;
  previous_ = value;
  return restore();
}

}  // namespace quandrel
