#include "engine/paste/paste_failure.h"

#include <array>
#include <utility>

#include "engine/paste/paste_failure_words.h"
#include "runtime/error.h"

namespace quandrel {

namespace words = paste_failure_words;

namespace {

constexpr std::array<std::pair<std::string_view, FileTransferText>, 10> kTexts{{
    {words::kSpace, FileTransferText::pasteNoSpace},
    {words::kExists, FileTransferText::pasteExists},
    {words::kChanged, FileTransferText::pasteSourceChanged},
    {words::kCancelled, FileTransferText::pasteCancelled},
    {words::kPath, FileTransferText::pasteUnsupported},
    {words::kUnsupported, FileTransferText::pasteUnsupported},
    {words::kSourcePermission, FileTransferText::sourcePermission},
    {words::kSourceMissing, FileTransferText::sourceMissing},
    {words::kSourceRead, FileTransferText::sourceRead},
    {words::kSequence, FileTransferText::pasteSequence},
}};

constexpr std::array<std::pair<std::string_view, std::int64_t>, 10> kDiagnosticValues{{
    {words::kCancelled, 1},
    {words::kChanged, 2},
    {words::kExists, 3},
    {words::kSpace, 4},
    {words::kPath, 5},
    {words::kUnsupported, 6},
    {words::kSequence, 7},
    {words::kSourcePermission, 8},
    {words::kSourceMissing, 9},
    {words::kSourceRead, 10},
}};

PasteFailure withWord(std::string_view word, std::vector<PasteFailure::Diagnostic> diagnostics) {
  diagnostics.push_back({0, PasteFailure::diagnosticValue(word)});
  return PasteFailure{std::string(word), std::move(diagnostics)};
}

}  // namespace

std::string_view PasteFailure::wordOf(FileTransferError error) {
  switch (error) {
    case FileTransferError::unsafePath:
      return words::kPath;
    case FileTransferError::insufficientSpace:
      return words::kSpace;
    case FileTransferError::invalidSequence:
    case FileTransferError::incomplete:
      return words::kSequence;
    case FileTransferError::integrity:
      return words::kChanged;
    case FileTransferError::revoked:
      return words::kCancelled;
    case FileTransferError::destinationExists:
      return words::kExists;
    case FileTransferError::invalidManifest:
    case FileTransferError::limitExceeded:
      return words::kUnsupported;
    case FileTransferError::unavailable:
      break;
  }
  return words::kUnavailable;
}

PasteFailure PasteFailure::of(FileTransferError error) { return withWord(wordOf(error), {}); }

PasteFailure PasteFailure::of(const FileCopyFailure& failure) {
  const auto lane = static_cast<std::uint16_t>(kCopyFailureLaneBase + FileCopyFailure::rawValue(failure.operation()));
  return withWord(failure.wireCode(), {{lane, failure.systemCode()}});
}

PasteFailure PasteFailure::of(const std::exception_ptr& error) {
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const Error<FileTransferError>& e) {
      return of(e.code());
    } catch (const FileCopyFailure& e) {
      return of(e);
    } catch (...) {
    }
  }
  return withWord(words::kUnavailable, {});
}

FileTransferText PasteFailure::text(std::optional<std::string_view> word) {
  if (word)
    for (const auto& [known, text] : kTexts)
      if (known == *word) return text;
  return FileTransferText::pasteInterrupted;
}

std::int64_t PasteFailure::diagnosticValue(std::optional<std::string_view> word) {
  if (word)
    for (const auto& [known, value] : kDiagnosticValues)
      if (known == *word) return value;
  return 0;
}

}  // namespace quandrel
