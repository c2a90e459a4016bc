#include "runtime/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/file_descriptor.h"

namespace quandrel {

namespace {

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr int kTempNameAttempts = 16;
// Read in pieces of this size when the file turns out larger than fstat said.
constexpr std::size_t kReadChunk = 64 * 1024;

std::string tempName(const std::string& base) {
  static constexpr char kHex[] = "0123456789abcdef";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t bits = generator();
  std::string name = "." + base + ".tmp-";
  for (int i = 0; i < 16; ++i, bits >>= 4) name.push_back(kHex[bits & 15]);
  return name;
}

bool writeAll(int fd, ByteSpan data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates one directory of mode exactly 0700 (mkdir's mode is filtered by the
// umask, which could also leave it unusable for creating what lies below). An
// item that appeared there meanwhile is left for the caller to judge.
void makePrivateDirectory(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), kPrivateDirectoryMode) != 0) {
    if (errno == EEXIST) return;
    fail(FileError::ioFailure);
  }
  FileDescriptor made(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made.valid() || ::fchmod(made.get(), kPrivateDirectoryMode) != 0) fail(FileError::ioFailure);
}

int openFolder(const std::filesystem::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& file, ByteSpan data) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::string base = file.filename().string();
  if (base.empty() || base == "." || base == "..") fail(FileError::ioFailure);

  FileDescriptor folderFd(openFolder(folder));
  if (!folderFd.valid()) fail(FileError::ioFailure);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    temp = tempName(base);
    fd = ::openat(folderFd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kPrivateFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) fail(FileError::ioFailure);
  FileDescriptor tempFd(fd);

  // The umask can only take bits away; this makes the mode exactly 0600.
  bool ok = ::fchmod(tempFd.get(), kPrivateFileMode) == 0 && writeAll(tempFd.get(), data) &&
            ::fsync(tempFd.get()) == 0;
  ok = tempFd.close() && ok;
  ok = ok && ::renameat(folderFd.get(), temp.c_str(), folderFd.get(), base.c_str()) == 0;
  if (!ok) {
    ::unlinkat(folderFd.get(), temp.c_str(), 0);
    fail(FileError::ioFailure);
  }
  if (::fsync(folderFd.get()) != 0) fail(FileError::ioFailure);
}

Bytes readFileBounded(const std::filesystem::path& file, std::size_t maximumBytes, FileFacts* facts) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    switch (errno) {
      case ENOENT: fail(FileError::notFound);
      case ELOOP: fail(FileError::isLink);
      default: fail(FileError::ioFailure);
    }
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) fail(FileError::ioFailure);
  if (facts) {
    facts->size = static_cast<std::uint64_t>(info.st_size);
    facts->mode = static_cast<unsigned>(info.st_mode & 07777);
    facts->owner = static_cast<unsigned>(info.st_uid);
  }
  if (!S_ISREG(info.st_mode)) fail(FileError::notRegular);
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maximumBytes) fail(FileError::tooLarge);

  // The file may change size between fstat and reading: read until end of
  // file, but never keep more than maximumBytes.
  Bytes out(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) {
      if (out.size() > maximumBytes) fail(FileError::tooLarge);
      // Room for one byte past the limit, to notice a file that grew past it.
      std::size_t room = maximumBytes - out.size() + 1;
      out.resize(out.size() + std::min(room, kReadChunk));
    }
    ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(FileError::ioFailure);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > maximumBytes) fail(FileError::tooLarge);
  out.resize(filled);
  return out;
}

void ensurePrivateDirectory(const std::filesystem::path& folder) {
  if (folder.empty()) fail(FileError::ioFailure);
  // The missing part of the path, deepest first. Existing ancestors are left
  // as they are (a link among them is followed, as any path lookup would).
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) break;
    if (errno != ENOENT) fail(FileError::ioFailure);
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) makePrivateDirectory(*at);

  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) fail(FileError::ioFailure);
  if (S_ISLNK(info.st_mode)) fail(FileError::isLink);
  if (!S_ISDIR(info.st_mode)) fail(FileError::notRegular);
}

}  // namespace quandrel
