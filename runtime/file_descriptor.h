#pragma once

#include <expected>
#include <utility>

namespace quandrel {

// The outcome of a system call: a value, or the error number (errno) it
// failed with.
template <typename T>
using SystemResult = std::expected<T, int>;

// Owns one open file descriptor and closes it when destroyed. Move-only; an
// empty object holds -1. Not synchronised: one thread at a time.
//
// Closing never retries: on Linux a close interrupted by a signal has
// released the descriptor all the same, and closing again could close one
// another thread has just been given. Where a close error matters (a file
// written and synced, whose delayed write error only close may report), call
// close() and check its result instead of leaving it to the destructor.
class FileDescriptor {
public:
  FileDescriptor() noexcept = default;
  // Takes ownership of `fd` (a negative value makes an empty object).
  explicit FileDescriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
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

  // Gives up ownership without closing; the object is empty afterwards.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the held descriptor, ignoring a close error, and takes `fd`.
  void reset(int fd = -1) noexcept;
  // Closes the held descriptor now; false when the close reported an error
  // (the descriptor is released all the same). True when empty.
  [[nodiscard]] bool close() noexcept;

  // A second descriptor of the same open file, close-on-exec.
  SystemResult<FileDescriptor> duplicate() const;

private:
  int fd_ = -1;
};

// A new close-on-exec descriptor of the open file `fd`, which stays the
// caller's.
SystemResult<FileDescriptor> duplicateDescriptor(int fd);

}  // namespace quandrel
