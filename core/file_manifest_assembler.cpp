#include "core/file_manifest_assembler.h"

#include "runtime/error.h"
#include "runtime/json.h"

namespace quandrel {

FileManifestAssembler::FileManifestAssembler(std::int64_t byteCount) : byteCount_(byteCount) {
  if (byteCount < 1 || byteCount > maximumBytes) fail(FileTransferError::limitExceeded);
}

void FileManifestAssembler::append(ByteSpan chunk, std::int64_t offset) {
  const auto received = static_cast<std::int64_t>(data_.size());
  // Both sides are below 2^26 after the first two tests, so the sum cannot overflow.
  if (offset != received || chunk.empty() || chunk.size() > maximumChunkBytes ||
      received + static_cast<std::int64_t>(chunk.size()) > byteCount_)
    fail(FileTransferError::invalidSequence);
  data_.insert(data_.end(), chunk.begin(), chunk.end());
}

FileManifest FileManifestAssembler::finish() const {
  if (static_cast<std::int64_t>(data_.size()) != byteCount_) fail(FileTransferError::incomplete);
  FileManifest manifest = json::decode<FileManifest>(json::parse(ByteSpan(data_)));
  manifest.validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
  return manifest;
}

}  // namespace quandrel
