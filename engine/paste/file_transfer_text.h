#pragma once

#include <string_view>

namespace quandrel {

// The texts the file engines report to the person: the file lane's status
// lines, the messages of a transfer's or paste's progress, and why a paste
// could not start. The program's text catalogue words them; the engines
// only say which one, with values (byte counts written out) where a text
// has them.
enum class FileTransferText {
  // --- a push transfer of a selection (FileTransferCoordinator) ---
  listingSelected,
  preparingSelected,
  // Value: the bytes listed so far.
  listed,
  // Value: the bytes prepared so far.
  preparing,
  // Values: the bytes sent so far, the bytes in all.
  sending,
  waitingForAccept,
  peerReady,
  receivingSelected,
  receivingFiles,
  listingIncoming,
  selectedReady,
  filesReady,
  connectionLost,
  // Why a push transfer ended (FileTransferFailure).
  unsafePath,
  limitExceeded,
  insufficientSpace,
  changedWhileCopying,
  stoppedSafely,
  transferUnavailable,
  updateBoth,
  preparationFailed,

  // --- a paste of a peer's files (the paste engine) ---
  copying,
  // Value: the items copied.
  copyComplete,
  // Values: the items copied, the items skipped because they existed.
  copyCompleteWithSkipped,
  // Not every item of the copy arrived. Values: the items that arrived, the
  // items the copy held; the progress event names those that did not.
  copyIncomplete,
  conflict,
  // Why a paste ended (PasteFailure).
  pasteNoSpace,
  pasteExists,
  pasteSourceChanged,
  pasteCancelled,
  pasteUnsupported,
  sourcePermission,
  sourceMissing,
  sourceRead,
  pasteSequence,
  pasteInterrupted,

  // --- why a paste could not start (RemoteFilePasteboard) ---
  // The system refused to let the program ask the file manager.
  automationDenied,
  // The file manager named no folder that can be written.
  noFolder,
  // No offer of a peer is on the pasteboard now.
  notCurrent,
  // The desktop action named no single folder.
  oneFolder,
};

// The case's name ("stoppedSafely"), for logs and test messages.
std::string_view fileTransferTextName(FileTransferText text);

}  // namespace quandrel
