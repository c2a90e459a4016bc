#pragma once

namespace quandrel {

// Why a clipboard transfer failed; thrown as `Error<ClipboardTransferError>`.
// Manifest validation raises `invalidManifest` and `oversized`; the clipboard
// sharing engine raises the others.
enum class ClipboardTransferError {
  invalidManifest,  // a manifest rule is broken, or payloads do not match their manifest
  invalidSequence,  // a message or chunk out of order or of the wrong shape
  oversized,        // more bytes than a limit allows
  revoked,          // the transfer no longer applies (the clipboard changed, newer content won)
  unavailable,      // the content could not be produced or published
};

}  // namespace quandrel
