#include "app/qt/texts/files_texts.h"

#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt/texts/text_catalogue.h"
#include "runtime/app_localization.h"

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
      {UserText(T::copyComplete, {"1"}), "Copy complete: 1 item copied."},
      {UserText(T::copyIncomplete, {"2", "5"}), "2 of 5 items copied."},
      {UserText(T::copyIncomplete, {"0", "1"}), "0 of 1 item copied."},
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
  done.copiedItems = 1;
  EXPECT_EQ(text(done).toStdString(), "Copy complete: 1 item copied.");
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
            "1 more item did not arrive.\n"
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

// Another language words a paste's outcome whole: each counted line takes
// the form for its own count (the items the copy held, the names a line
// lists, how many more), also where the status line reports the counts as
// English figures, with the language's figures and quotes.
TEST(FilesTextsTest, APastesOutcomeTakesEachLanguagesPluralForms) {
  using T = FileTransferText;
  struct Spoken {
    ~Spoken() { AppLocalization::shared().apply(InterfaceLanguage::system); }
  } spoken;
  AppLocalization::shared().apply(InterfaceLanguage::ru);
  const std::vector<std::pair<FilesStatusLine, std::string_view>> lines = {
      {UserText(T::copyComplete, {"1"}), "Копирование завершено: скопирован 1 элемент."},
      {UserText(T::copyComplete, {"3"}), "Копирование завершено: скопировано 3 элемента."},
      {UserText(T::copyComplete, {"1234"}), "Копирование завершено: скопировано 1\u202F234 элемента."},
      {UserText(T::copyComplete, {"11"}), "Копирование завершено: скопировано 11 элементов."},
      {UserText(T::copyIncomplete, {"5", "21"}), "Скопировано 5 из 21 элемента."},
  };
  for (const auto& [line, words] : lines) EXPECT_EQ(text(line).toStdString(), words);

  FileTransferProgress done;
  done.phase = FileTransferProgress::Phase::ready;
  done.message = T::copyIncomplete;
  done.copiedItems = 1;
  done.expectedItems = 4;
  done.missingItems = {{"a", PasteItemMissing::notSent}, {"b", PasteItemMissing::notSent}};
  done.unnamedMissingItems = 1;
  EXPECT_EQ(text(done).toStdString(),
            "Скопировано 1 из 4 элементов.\n"
            "Не отправлено другим компьютером: «a», «b»\n"
            "Еще 1 элемент не получен.");

  AppLocalization::shared().apply(InterfaceLanguage::fr);
  FileTransferProgress asked;
  asked.phase = FileTransferProgress::Phase::conflict;
  asked.message = T::conflict;
  asked.existingItems = {"Docs"};
  asked.moreExistingItems = 1;
  EXPECT_TRUE(text(asked).endsWith(QString::fromUtf8("Déjà dans le dossier\u00A0: «\u00A0Docs\u00A0» et 1\u00A0autre")))
      << text(asked).toStdString();
}

}  // namespace
}  // namespace quandrel
