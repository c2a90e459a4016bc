#include "app/qt/texts/files_texts.h"

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

namespace {

constexpr std::string_view kFolderChooserTitle = "Choose the folder to paste into";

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
      return "Copy complete.";
    case T::copyCompleteWithSkipped:
      return "Copy complete: %@ copied, %@ skipped because they already existed.";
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
    // The lane reports its byte counts in English figures.
    auto values = reported->arguments;
    for (auto& value : values) value = localizedByteCount(value);
    return catalogueText(english(reported->kind), values);
  }
  return catalogueText(english(std::get<FilesStatus>(status)));
}

QString text(const FileTransferProgress& progress) {
  if (progress.message != FileTransferText::copyCompleteWithSkipped) return catalogueText(english(progress.message));
  return catalogueText(english(progress.message),
                       {std::to_string(progress.copiedItems), std::to_string(progress.skippedItems)});
}

std::string folderChooserTitle() { return catalogueString(kFolderChooserTitle); }

}  // namespace quandrel
