#include "engine/paste/file_transfer_text.h"

namespace quandrel {

std::string_view fileTransferTextName(FileTransferText text) {
  using T = FileTransferText;
  switch (text) {
    case T::listingSelected:
      return "listingSelected";
    case T::preparingSelected:
      return "preparingSelected";
    case T::listed:
      return "listed";
    case T::preparing:
      return "preparing";
    case T::sending:
      return "sending";
    case T::waitingForAccept:
      return "waitingForAccept";
    case T::peerReady:
      return "peerReady";
    case T::receivingSelected:
      return "receivingSelected";
    case T::receivingFiles:
      return "receivingFiles";
    case T::listingIncoming:
      return "listingIncoming";
    case T::selectedReady:
      return "selectedReady";
    case T::filesReady:
      return "filesReady";
    case T::connectionLost:
      return "connectionLost";
    case T::unsafePath:
      return "unsafePath";
    case T::limitExceeded:
      return "limitExceeded";
    case T::insufficientSpace:
      return "insufficientSpace";
    case T::changedWhileCopying:
      return "changedWhileCopying";
    case T::stoppedSafely:
      return "stoppedSafely";
    case T::transferUnavailable:
      return "transferUnavailable";
    case T::updateBoth:
      return "updateBoth";
    case T::preparationFailed:
      return "preparationFailed";
    case T::copying:
      return "copying";
    case T::copyComplete:
      return "copyComplete";
    case T::copyCompleteWithSkipped:
      return "copyCompleteWithSkipped";
    case T::copyIncomplete:
      return "copyIncomplete";
    case T::conflict:
      return "conflict";
    case T::pasteNoSpace:
      return "pasteNoSpace";
    case T::pasteExists:
      return "pasteExists";
    case T::pasteSourceChanged:
      return "pasteSourceChanged";
    case T::pasteCancelled:
      return "pasteCancelled";
    case T::pasteUnsupported:
      return "pasteUnsupported";
    case T::sourcePermission:
      return "sourcePermission";
    case T::sourceMissing:
      return "sourceMissing";
    case T::sourceRead:
      return "sourceRead";
    case T::pasteSequence:
      return "pasteSequence";
    case T::pasteInterrupted:
      return "pasteInterrupted";
    case T::automationDenied:
      return "automationDenied";
    case T::noFolder:
      return "noFolder";
    case T::notCurrent:
      return "notCurrent";
    case T::oneFolder:
      return "oneFolder";
  }
  return "unknown";
}

}  // namespace quandrel
