#pragma once

#include <expected>
#include <utility>

namespace quandrel::fileio {

// The outcome of a system call: a value, or the error number (errno) it failed with.
template <typename T>
using SystemResult = std::expected<T, int>;

// Owns one open descriptor and closes it when destroyed. Move-only. The
// descriptor of an empty object is -1.
class FileDescriptor {
public:
  FileDescriptor() noexcept = default;
  // Takes ownership of `fd` (-1 makes an empty object).
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Gives up ownership without closing.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the held descriptor (an interrupted close is not retried: on Linux
  // the descriptor is released either way) and takes `fd`.
  void reset(int fd = -1) noexcept;

  // A second descriptor of the same open file, close-on-exec.
  SystemResult<FileDescriptor> duplicate() const;

private:
  int fd_ = -1;
};

// A new close-on-exec descriptor of the open file `fd`, which stays the caller's.
SystemResult<FileDescriptor> duplicateDescriptor(int fd);

}  // namespace quandrel::fileio
