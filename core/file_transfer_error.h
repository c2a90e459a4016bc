#pragma once

namespace quandrel {

// Why a file copy failed; thrown as `Error<FileTransferError>` by every
// file-copy operation. Manifest validation and assembly raise
// `invalidManifest`, `unsafePath`, `limitExceeded`, `invalidSequence` and
// `incomplete`; the file transfer and paste engines raise the others.
enum class FileTransferError {
  invalidManifest,
  unsafePath,
  limitExceeded,
  insufficientSpace,
  invalidSequence,
  integrity,
  revoked,
  incomplete,
  unavailable,
  destinationExists,
};

}  // namespace quandrel
