#include "engine/paste/file_copy_failure.h"

#include <cerrno>

#include "engine/paste/paste_failure_words.h"

namespace quandrel {

namespace words = paste_failure_words;

std::optional<FileCopyFailure::Operation> FileCopyFailure::operationFromRawValue(std::uint16_t raw) {
  if (raw < rawValue(Operation::sourceParent) || raw > rawValue(Operation::entryReply)) return std::nullopt;
  return static_cast<Operation>(raw);
}

std::string_view FileCopyFailure::wireCode() const noexcept {
  if (reason_) {
    switch (*reason_) {
      case FileTransferError::invalidManifest:
      case FileTransferError::limitExceeded:
        return words::kUnsupported;
      case FileTransferError::unsafePath:
        return words::kPath;
      case FileTransferError::integrity:
        return words::kChanged;
      default:
        return words::kUnavailable;
    }
  }
  switch (systemCode_) {
    case EPERM:
    case EACCES:
      return words::kSourcePermission;
    case ENOENT:
    case ENOTDIR:
      return words::kSourceMissing;
    case ELOOP:
      return words::kPath;
    default:
      return words::kSourceRead;
  }
}

}  // namespace quandrel
