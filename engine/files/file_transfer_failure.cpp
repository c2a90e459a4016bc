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

constexpr std::string_view kUnsafePathText = "This selection contains an unsupported file, path or special device.";
constexpr std::string_view kLimitExceededText = "This folder has too many entries or too much transfer metadata.";
constexpr std::string_view kInsufficientSpaceText = "Not enough free space to prepare or receive these files.";
constexpr std::string_view kIntegrityText =
    "Files changed while copying. Stop changes to the folder and copy it again.";
constexpr std::string_view kRevokedText = "File transfer stopped safely";
constexpr std::string_view kUnavailableText =
    "Files could not be transferred. Check the connection and update Quandrel on both Macs.";

struct Reason {
  FileTransferError error;
  std::string_view word;
  std::string_view text;
};

// The errors with a word and a text of their own; every other error travels
// as "unavailable" and shows its text.
constexpr std::array<Reason, 5> kReasons{{
    {FileTransferError::unsafePath, kUnsafePathWord, kUnsafePathText},
    {FileTransferError::limitExceeded, kLimitExceededWord, kLimitExceededText},
    {FileTransferError::insufficientSpace, kInsufficientSpaceWord, kInsufficientSpaceText},
    {FileTransferError::integrity, kIntegrityWord, kIntegrityText},
    {FileTransferError::revoked, kRevokedWord, kRevokedText},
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

std::string_view FileTransferFailure::text(FileTransferError error) {
  for (const auto& reason : kReasons)
    if (reason.error == error) return reason.text;
  return kUnavailableText;
}

std::string_view FileTransferFailure::text(const std::exception_ptr& error) {
  const auto code = transferErrorOf(error);
  return code ? text(*code) : kUnavailableText;
}

}  // namespace quandrel
