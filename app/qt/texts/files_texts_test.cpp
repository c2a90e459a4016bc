#include "app/qt/texts/files_texts.h"

#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {
namespace {

// Every text of files and paste keeps the words it has always shown.
TEST(FilesTextsTest, EachTextHasItsWords) {
  using T = FileTransferText;
  const std::vector<std::pair<FileTransferText, std::string_view>> reported = {
      {T::listingSelected, "Listing selected files…"},
      {T::preparingSelected, "Preparing selected files…"},
      {T::listed, "Listed files: %@"},
      {T::preparing, "Preparing files: %@"},
      {T::sending, "Sending files: %@ of %@"},
      {T::waitingForAccept, "Waiting for the other computer to accept the selected files"},
      {T::peerReady, "The other computer is ready to paste the selected files"},
      {T::receivingSelected, "Receiving selected files"},
      {T::receivingFiles, "Receiving files…"},
      {T::listingIncoming, "Listing incoming files…"},
      {T::selectedReady, "Selected files are ready to paste"},
      {T::filesReady, "Files are ready. Paste in the file manager with Ctrl+V."},
      {T::connectionLost, "Connection lost. Reconnect and copy the files again."},
      {T::unsafePath, "This selection contains an unsupported file, path or special device."},
      {T::limitExceeded, "This folder has too many entries or too much transfer metadata."},
      {T::insufficientSpace, "Not enough free space to prepare or receive these files."},
      {T::changedWhileCopying, "Files changed while copying. Stop changes to the folder and copy it again."},
      {T::stoppedSafely, "File transfer stopped safely"},
      {T::transferUnavailable,
       "Files could not be transferred. Check the connection and update Quandrel on both computers."},
      {T::updateBoth, "Update Quandrel on both computers to copy this folder."},
      {T::preparationFailed, "Selected files could not be prepared safely"},
      {T::copying, "Copying files\u2026"},
      {T::copyComplete, "Copy complete."},
      {T::copyCompleteWithSkipped, "Copy complete: %@ copied, %@ skipped because they already existed."},
      {T::conflict, "Some items already exist. Choose how to handle all conflicts in this copy."},
      {T::pasteNoSpace, "Not enough space in the destination. Completed files were kept."},
      {T::pasteExists, "Update both computers to choose Overwrite All or Skip All for existing items."},
      {T::pasteSourceChanged, "A source file changed during copying. Completed files were kept."},
      {T::pasteCancelled, "Copy cancelled. Completed files were kept."},
      {T::pasteUnsupported, "A source item has an unsupported name, path or file type. Completed files were kept."},
      {T::sourcePermission,
       "The sending computer cannot read a source item. Check file permissions and Quandrel access on that computer. "
       "Completed files were kept."},
      {T::sourceMissing,
       "A source item is no longer available on the sending computer. Copy the selection again. Completed files were "
       "kept."},
      {T::sourceRead,
       "The sending computer could not read a source item. Check that the files are available locally and readable. "
       "Completed files were kept."},
      {T::pasteSequence,
       "File transfer data arrived in an unexpected order. Try copying again. Completed files were kept."},
      {T::pasteInterrupted, "Copy interrupted. Check the connection. Completed files were kept."},
      {T::automationDenied,
       "Allow Quandrel to ask the file manager for its folder in the desktop's settings, then paste again."},
      {T::noFolder,
       "The file manager could not provide a writable folder. Open a folder or the Desktop, then "
       "paste again."},
      {T::notCurrent, "Copy files on the other computer first, then paste into a folder here."},
      {T::oneFolder, "Select one destination folder for Paste from Quandrel."},
  };
  for (const auto& [kind, words] : reported)
    EXPECT_EQ(catalogueString(english(kind)), words) << fileTransferTextName(kind);

  const std::vector<std::pair<FilesStatusLine, std::string_view>> lines = {
      {FilesStatus::stopped, "Selected-file transfer is stopped"},
      {FilesStatus::ready, "Files are ready to copy between paired computers"},
      {FilesStatus::nothingShared, "Copying files with the connected computers is off"},
      {FilesStatus::reconnecting, "Waiting for the file channel to reconnect"},
      {FilesStatus::pushedFilesReady,
       "Files are ready in this computer's clipboard \u2014 paste them in the "
       "file manager"},
      {UserText(T::copyComplete), "Copy complete."},
      {UserText(T::copyCompleteWithSkipped, {"0", "3"}),
       "Copy complete: 0 copied, 3 skipped because they already existed."},
      // The engine's byte counts, as plain text.
      {UserText(T::sending, {"1.5 MB", "3.0 MB"}), "Sending files: 1.5 MB of 3.0 MB"},
      {UserText(T::listed, {"%@ 12 bytes"}), "Listed files: %@ 12 bytes"},
  };
  for (const auto& [line, words] : lines) EXPECT_EQ(text(line).toStdString(), words);
  EXPECT_EQ(folderChooserTitle(), "Choose the folder to paste into");

  // A progress panel's last line says how many items were copied and skipped.
  FileTransferProgress done;
  done.phase = FileTransferProgress::Phase::ready;
  done.message = T::copyCompleteWithSkipped;
  done.copiedItems = 4;
  done.skippedItems = 1;
  EXPECT_EQ(text(done).toStdString(), "Copy complete: 4 copied, 1 skipped because they already existed.");
  done.message = T::copyComplete;
  EXPECT_EQ(text(done).toStdString(), "Copy complete.");
}

}  // namespace
}  // namespace quandrel
