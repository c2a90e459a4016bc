#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "core/file_transfer_error.h"

namespace quandrel {

// The error the offering side of a paste raises when reading the copied items
// or talking to the peer fails: the step, the system error number and, where
// the raiser knows one, the classified reason. Thrown as itself; an immutable
// value otherwise.
class FileCopyFailure : public std::exception {
public:
  // The raw values are fixed (they are recorded as diagnostic lanes 101...111).
  enum class Operation : std::uint16_t {
    sourceParent = 1,      // opening a folder on the way to a source item
    sourceMetadata = 2,    // reading an item's metadata without following links
    sourceOpen = 3,        // opening a source file
    sourceDirectory = 4,   // listing a source folder
    sourceLink = 5,        // reading a symbolic link, or a link that cannot be sent
    sourceRead = 6,        // reading file contents (a file that ends early: reason integrity)
    sourceValidation = 7,  // an item or the listing failed validation
    sourceType = 8,        // neither a folder, a regular file nor a symbolic link
    sourceIntegrity = 9,   // a file changed while it was being sent
    transportSend = 10,    // handing a message to the peer failed
    entryReply = 11,       // the peer's answer about an entry did not come in time
  };

  // The operation of raw value 1...11; nothing for any other value.
  static std::optional<Operation> operationFromRawValue(std::uint16_t raw);
  static constexpr std::uint16_t rawValue(Operation operation) { return static_cast<std::uint16_t>(operation); }

  // `systemCode` is the failing call's errno, 0 where no system call failed.
  FileCopyFailure(Operation operation, std::int32_t systemCode,
                  std::optional<FileTransferError> reason = std::nullopt) noexcept
      : operation_(operation), systemCode_(systemCode), reason_(reason) {}

  Operation operation() const noexcept { return operation_; }
  std::int32_t systemCode() const noexcept { return systemCode_; }
  std::optional<FileTransferError> reason() const noexcept { return reason_; }

  // The failure word sent to the peer for this error: decided by `reason`
  // when present, else by `systemCode`; `operation` plays no part.
  //   invalidManifest, limitExceeded -> "unsupported"; unsafePath -> "path";
  //   integrity -> "changed"; any other reason -> "unavailable";
  //   no reason: EPERM, EACCES -> "sourcePermission"; ENOENT, ENOTDIR ->
  //   "sourceMissing"; ELOOP -> "path"; anything else (0 included) -> "sourceRead".
  std::string_view wireCode() const noexcept;

  const char* what() const noexcept override { return "file copy failure"; }

  friend bool operator==(const FileCopyFailure& a, const FileCopyFailure& b) noexcept {
    return a.operation_ == b.operation_ && a.systemCode_ == b.systemCode_ && a.reason_ == b.reason_;
  }

private:
  Operation operation_;
  std::int32_t systemCode_;
  std::optional<FileTransferError> reason_;
};

}  // namespace quandrel
