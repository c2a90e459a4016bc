#pragma once

#include <cstdint>

#include "core/file_manifest.h"
#include "core/file_transfer_error.h"
#include "runtime/bytes.h"

namespace quandrel {

// Collects the JSON text of a file manifest that arrives in pieces, strictly
// in order, up to the length announced beforehand, and reads and validates
// the whole once it is complete.
class FileManifestAssembler {
public:
  static constexpr std::int64_t maximumBytes = 67108864;  // 64 MiB
  static constexpr std::size_t maximumChunkBytes = 32768;

  // `byteCount` is the announced length of the JSON text: 1...64 MiB, else
  // `Error<FileTransferError>` (`limitExceeded`). Memory grows only with the
  // bytes that actually arrive.
  explicit FileManifestAssembler(std::int64_t byteCount);

  // Appends a chunk of 1...32768 bytes at `offset`, which must equal the bytes
  // received so far, without passing the announced length. Otherwise throws
  // `invalidSequence` and keeps what was collected unchanged.
  void append(ByteSpan chunk, std::int64_t offset);

  // The manifest once exactly `byteCount` bytes arrived (else `incomplete`):
  // the text is read as a `FileManifest` (a reading failure is passed on as
  // `json::DecodeError`) and validated with `FileManifest::maximumEntries` and
  // no byte limit (its `Error<FileTransferError>` passed on).
  FileManifest finish() const;

  std::int64_t byteCount() const { return byteCount_; }
  const Bytes& data() const { return data_; }

private:
  std::int64_t byteCount_;
  Bytes data_;
};

}  // namespace quandrel
