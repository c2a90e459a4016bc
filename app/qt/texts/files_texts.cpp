#include "app/qt/texts/files_texts.h"

#include <QStringList>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

namespace {

constexpr TextKey kFolderChooserTitle = "Choose the folder to paste into";

// The lines below a paste's message that name its items.
constexpr TextKey kQuotedName = "\u201c%@\u201d";
constexpr TextKey kNameList = "%@, %@";
constexpr TextKey kNamesAndMore = "%@ and %@ more";
constexpr TextKey kAlreadyThere = "Already in the folder: %@";
constexpr TextKey kUnnamedMissing = "%@ more items did not arrive.";
constexpr TextKey kCutCopied = "These items were cut on the other computer: they were copied, and stay there.";

TextKey missingLine(PasteItemMissing reason) {
  switch (reason) {
    case PasteItemMissing::notLocal:
      return "Not a file on the other computer, not copied: %@";
    case PasteItemMissing::unusableName:
      return "A name that cannot be copied between computers, not copied: %@";
    case PasteItemMissing::sameName:
      return "Another item of this copy has the same name, not copied: %@";
    case PasteItemMissing::notSent:
      return "Not sent by the other computer: %@";
  }
  return "Not sent by the other computer: %@";
}

// Names of another computer's items as one plain-text value: each quoted,
// in order, then how many more.
std::string namesValue(const std::vector<std::string>& names, std::uint64_t more = 0) {
  std::string joined;
  for (const auto& name : names) {
    const std::string quoted = catalogueString(kQuotedName, {name});
    joined = joined.empty() ? quoted : catalogueString(kNameList, {joined, quoted});
  }
  if (more == 0) return joined;
  return catalogueCountText(kNamesAndMore, more, {joined, countText(more)}).toStdString();
}

// The texts of a paste's outcome, whose values are item counts.
bool countsItems(FileTransferText kind) {
  using T = FileTransferText;
  return kind == T::copyComplete || kind == T::copyCompleteWithSkipped || kind == T::copyIncomplete;
}

// A paste's outcome with its item counts as figures of the language (any
// other text without values); a counted text takes the form for its last
// count.
QString outcomeText(FileTransferText kind, const std::vector<std::uint64_t>& counts) {
  std::vector<std::string> values;
  for (const auto count : counts) values.push_back(countText(count));
  const TextKey words = english(kind);
  if (!words.entry().counted() || counts.empty()) return catalogueText(words, values);
  return catalogueCountText(words, counts.back(), values);
}

// The item counts of a paste's `ready` event, as its outcome text takes them
// (none for any other message).
std::vector<std::uint64_t> itemCounts(const FileTransferProgress& progress) {
  using T = FileTransferText;
  switch (progress.message) {
    case T::copyComplete:
      return {progress.copiedItems};
    case T::copyCompleteWithSkipped:
      return {progress.copiedItems, progress.skippedItems};
    case T::copyIncomplete:
      return {progress.copiedItems + progress.skippedItems, progress.expectedItems};
    default:
      return {};
  }
}

// The item counts a status line reports as English figures, if each is one.
std::optional<std::vector<std::uint64_t>> reportedCounts(const std::vector<std::string>& values) {
  std::vector<std::uint64_t> counts;
  for (const auto& value : values) {
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    counts.push_back(count);
  }
  return counts;
}

// The items that did not arrive, one line per reason, in the reasons' order.
QStringList missingLines(const FileTransferProgress& progress) {
  QStringList lines;
  for (auto reason : {PasteItemMissing::notLocal, PasteItemMissing::unusableName, PasteItemMissing::sameName,
                      PasteItemMissing::notSent}) {
    std::vector<std::string> names;
    for (const auto& item : progress.missingItems)
      if (item.reason == reason) names.push_back(item.name);
    if (!names.empty()) lines << catalogueCountText(missingLine(reason), names.size(), {namesValue(names)});
  }
  if (const std::uint64_t more = progress.unnamedMissingItems; more > 0)
    lines << catalogueCountText(kUnnamedMissing, more, {countText(more)});
  return lines;
}

}  // namespace

TextKey english(FilesStatus kind) {
  switch (kind) {
    case FilesStatus::stopped:
      return "Selected-file transfer is stopped";
    case FilesStatus::ready:
      return "Files are ready to copy between paired computers";
    case FilesStatus::nothingShared:
      return "Copying files with the connected computers is off";
    case FilesStatus::reconnecting:
      return "Waiting for the file channel to reconnect";
    case FilesStatus::pushedFilesReady:
      return "Files are ready in this computer's clipboard \u2014 paste them in the file manager";
  }
  return {};
}

TextKey english(FileTransferText kind) {
  using T = FileTransferText;
  switch (kind) {
    case T::listingSelected:
      return "Listing selected files…";
    case T::preparingSelected:
      return "Preparing selected files…";
    case T::listed:
      return "Listed files: %@";
    case T::preparing:
      return "Preparing files: %@";
    case T::sending:
      return "Sending files: %@ of %@";
    case T::waitingForAccept:
      return "Waiting for the other computer to accept the selected files";
    case T::peerReady:
      return "The other computer is ready to paste the selected files";
    case T::receivingSelected:
      return "Receiving selected files";
    case T::receivingFiles:
      return "Receiving files…";
    case T::listingIncoming:
      return "Listing incoming files…";
    case T::selectedReady:
      return "Selected files are ready to paste";
    case T::filesReady:
      return "Files are ready. Paste in the file manager with Ctrl+V.";
    case T::connectionLost:
      return "Connection lost. Reconnect and copy the files again.";
    case T::unsafePath:
      return "This selection contains an unsupported file, path or special device.";
    case T::limitExceeded:
      return "This folder has too many entries or too much transfer metadata.";
    case T::insufficientSpace:
      return "Not enough free space to prepare or receive these files.";
    case T::changedWhileCopying:
      return "Files changed while copying. Stop changes to the folder and copy it again.";
    case T::stoppedSafely:
      return "File transfer stopped safely";
    case T::transferUnavailable:
      return "Files could not be transferred. Check the connection and update Quandrel on both computers.";
    case T::updateBoth:
      return "Update Quandrel on both computers to copy this folder.";
    case T::preparationFailed:
      return "Selected files could not be prepared safely";
    case T::copying:
      return "Copying files\u2026";
    case T::copyComplete:
      return "Copy complete: %@ items copied.";
    case T::copyCompleteWithSkipped:
      return "Copy complete: %@ copied, %@ skipped because they already existed.";
    case T::copyIncomplete:
      return "%@ of %@ items copied.";
    case T::conflict:
      return "Some items already exist. Choose how to handle all conflicts in this copy.";
    case T::pasteNoSpace:
      return "Not enough space in the destination. Completed files were kept.";
    case T::pasteExists:
      return "Update both computers to choose Overwrite All or Skip All for existing items.";
    case T::pasteSourceChanged:
      return "A source file changed during copying. Completed files were kept.";
    case T::pasteCancelled:
      return "Copy cancelled. Completed files were kept.";
    case T::pasteUnsupported:
      return "A source item has an unsupported name, path or file type. Completed files were kept.";
    case T::sourcePermission:
      return "The sending computer cannot read a source item. Check file permissions and Quandrel access on that "
             "computer. "
             "Completed files were kept.";
    case T::sourceMissing:
      return "A source item is no longer available on the sending computer. Copy the selection again. Completed files "
             "were "
             "kept.";
    case T::sourceRead:
      return "The sending computer could not read a source item. Check that the files are available locally and "
             "readable. "
             "Completed files were kept.";
    case T::pasteSequence:
      return "File transfer data arrived in an unexpected order. Try copying again. Completed files were kept.";
    case T::pasteInterrupted:
      return "Copy interrupted. Check the connection. Completed files were kept.";
    case T::automationDenied:
      return "Allow Quandrel to ask the file manager for its folder in the desktop's settings, then paste "
             "again.";
    case T::noFolder:
      return "The file manager could not provide a writable folder. Open a folder or the Desktop, then paste "
             "again.";
    case T::notCurrent:
      return "Copy files on the other computer first, then paste into a folder here.";
    case T::oneFolder:
      return "Select one destination folder for Paste from Quandrel.";
  }
  return {};
}

QString text(const FilesStatusLine& status) {
  if (const auto* reported = std::get_if<UserText<FileTransferText>>(&status)) {
    if (countsItems(reported->kind)) {
      if (const auto counts = reportedCounts(reported->arguments)) return outcomeText(reported->kind, *counts);
    }
    // The lane reports its byte counts in English figures.
    auto values = reported->arguments;
    for (auto& value : values) value = localizedByteCount(value);
    return catalogueText(english(reported->kind), values);
  }
  return catalogueText(english(std::get<FilesStatus>(status)));
}

QString text(const FileTransferProgress& progress) {
  using Phase = FileTransferProgress::Phase;
  QStringList lines{outcomeText(progress.message, itemCounts(progress))};
  if (progress.phase == Phase::conflict && !progress.existingItems.empty())
    lines << catalogueText(kAlreadyThere, {namesValue(progress.existingItems, progress.moreExistingItems)});
  if (progress.phase == Phase::ready) {
    lines << missingLines(progress);
    if (progress.cut) lines << catalogueText(kCutCopied);
  }
  return lines.join(QLatin1Char('\n'));
}

std::string folderChooserTitle() { return catalogueString(kFolderChooserTitle); }

}  // namespace quandrel
