#include "engine/files/file_transfer_failure.h"

#include <array>
#include <utility>

#include "runtime/error.h"

namespace quandrel {

namespace {

constexpr std::string_view kUnsafePathWord = "unsafePath";
constexpr std::string_view kLimitExceededWord = "limitExceeded";
constexpr std::string_view kInsufficientSpaceWord = "insufficientSpace";
constexpr std::string_view kIntegrityWord = "integrity";
constexpr std::string_view kRevokedWord = "revoked";
constexpr std::string_view kUnavailableWord = "unavailable";

struct Reason {
  FileTransferError error;
  std::string_view word;
  FileTransferText text;
};

// The errors with a word and a text of their own; every other error travels
// as "unavailable" and shows its text.
constexpr std::array<Reason, 5> kReasons{{
    {FileTransferError::unsafePath, kUnsafePathWord, FileTransferText::unsafePath},
    {FileTransferError::limitExceeded, kLimitExceededWord, FileTransferText::limitExceeded},
    {FileTransferError::insufficientSpace, kInsufficientSpaceWord, FileTransferText::insufficientSpace},
    {FileTransferError::integrity, kIntegrityWord, FileTransferText::changedWhileCopying},
    {FileTransferError::revoked, kRevokedWord, FileTransferText::stoppedSafely},
}};

std::optional<FileTransferError> transferErrorOf(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const Error<FileTransferError>& e) {
    return e.code();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string_view FileTransferFailure::wordOf(FileTransferError error) {
  for (const auto& reason : kReasons)
    if (reason.error == error) return reason.word;
  return kUnavailableWord;
}

std::string_view FileTransferFailure::wordOf(const std::exception_ptr& error) {
  const auto code = transferErrorOf(error);
  return code ? wordOf(*code) : kUnavailableWord;
}

FileTransferError FileTransferFailure::fromWord(std::optional<std::string_view> word) {
  if (!word) return FileTransferError::revoked;
  if (*word == kUnavailableWord) return FileTransferError::unavailable;
  for (const auto& reason : kReasons)
    if (reason.word == *word) return reason.error;
  return FileTransferError::revoked;
}

FileTransferText FileTransferFailure::text(FileTransferError error) {
  for (const auto& reason : kReasons)
    if (reason.error == error) return reason.text;
  return FileTransferText::transferUnavailable;
}

FileTransferText FileTransferFailure::text(const std::exception_ptr& error) {
  const auto code = transferErrorOf(error);
  return code ? text(*code) : FileTransferText::transferUnavailable;
}

}  // namespace quandrel
