#include "runtime/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quandrel {

void FileDescriptor::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd < 0 ? -1 : fd;
}

bool FileDescriptor::close() noexcept {
  const int fd = release();
  return fd < 0 || ::close(fd) == 0;
}

SystemResult<FileDescriptor> FileDescriptor::duplicate() const { return duplicateDescriptor(fd_); }

SystemResult<FileDescriptor> duplicateDescriptor(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(errno);
  return FileDescriptor(copy);
}

}  // namespace quandrel
