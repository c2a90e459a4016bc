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
      {T::copyComplete, "Copy complete: %@ items copied."},
      {T::copyCompleteOneItem, "Copy complete: 1 item copied."},
      {T::copyCompleteWithSkipped, "Copy complete: %@ copied, %@ skipped because they already existed."},
      {T::copyIncomplete, "%@ of %@ items copied."},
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
      {UserText(T::copyComplete, {"3"}), "Copy complete: 3 items copied."},
      {UserText(T::copyIncomplete, {"2", "5"}), "2 of 5 items copied."},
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
  EXPECT_EQ(text(done).toStdString(), "Copy complete: 4 items copied.");
}

// A copy that lost items says how many arrived of how many, then names
// those that did not, one line a reason, and that cut items were copied;
// the other computer's names are plain values, never read as a format.
TEST(FilesTextsTest, AnIncompleteCopyNamesWhatDidNotArriveAndWhy) {
  using T = FileTransferText;
  using R = PasteItemMissing;
  FileTransferProgress done;
  done.phase = FileTransferProgress::Phase::ready;
  done.message = T::copyIncomplete;
  done.copiedItems = 1;
  done.skippedItems = 1;
  done.expectedItems = 7;
  done.missingItems = {{"r.txt", R::notLocal},
                       {"a:b", R::unusableName},
                       {"%@ x", R::notLocal},
                       {"report", R::sameName},
                       {"late.bin", R::notSent}};
  done.unnamedMissingItems = 1;
  done.cut = true;
  EXPECT_EQ(text(done).toStdString(),
            "2 of 7 items copied.\n"
            "Not a file on the other computer, not copied: \u201cr.txt\u201d, \u201c%@ x\u201d\n"
            "A name that cannot be copied between computers, not copied: \u201ca:b\u201d\n"
            "Another item of this copy has the same name, not copied: \u201creport\u201d\n"
            "Not sent by the other computer: \u201clate.bin\u201d\n"
            "1 more items did not arrive.\n"
            "These items were cut on the other computer: they were copied, and stay there.");

  // The conflict question names the first existing items, then how many more.
  FileTransferProgress asked;
  asked.phase = FileTransferProgress::Phase::conflict;
  asked.message = T::conflict;
  asked.existingItems = {"Docs", "single.txt", "b"};
  asked.moreExistingItems = 2;
  EXPECT_EQ(text(asked).toStdString(),
            "Some items already exist. Choose how to handle all conflicts in this copy.\n"
            "Already in the folder: \u201cDocs\u201d, \u201csingle.txt\u201d, \u201cb\u201d and 2 more");
  asked.existingItems.resize(1);
  asked.moreExistingItems = 0;
  EXPECT_EQ(text(asked).toStdString(),
            "Some items already exist. Choose how to handle all conflicts in this copy.\n"
            "Already in the folder: \u201cDocs\u201d");
}

}  // namespace
}  // namespace quandrel
