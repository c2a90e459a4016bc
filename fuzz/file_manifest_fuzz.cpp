// fuzz-links: quandrel_core quandrel_runtime
// Arbitrary bytes as the JSON text of a file manifest, read whole and fed to
// the assembler in pieces whose sizes the first byte chooses. Failures may
// only be decode errors or file-transfer errors; both routes must agree.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/file_manifest.h"
#include "core/file_manifest_assembler.h"
#include "runtime/error.h"
#include "runtime/json.h"

using namespace quandrel;

namespace {

// The manifest, or nothing when reading or validation fails.
std::optional<FileManifest> readWhole(ByteSpan text) {
  try {
    auto manifest = json::decode<FileManifest>(json::parse(text));
    manifest.validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
    (void)manifest.roots();
    // A manifest that validates also survives a round trip.
    if (!(json::decodeText<FileManifest>(json::serialize(manifest.toJson())) == manifest)) std::abort();
    return manifest;
  } catch (const json::DecodeError&) {
  } catch (const Error<FileTransferError>&) {
  }
  return std::nullopt;
}

std::optional<FileManifest> assemble(ByteSpan text, std::size_t chunk) {
  try {
    FileManifestAssembler assembler(static_cast<std::int64_t>(text.size()));
    for (std::size_t offset = 0; offset < text.size(); offset += chunk)
      assembler.append(text.subspan(offset, std::min(chunk, text.size() - offset)), static_cast<std::int64_t>(offset));
    return assembler.finish();
  } catch (const json::DecodeError&) {
  } catch (const Error<FileTransferError>&) {
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] * 128;  // 1 ... 32641 bytes
  const ByteSpan text(data + 1, size - 1);
  const auto whole = readWhole(text);
  if (!text.empty() && assemble(text, chunk) != whole) std::abort();

  // Out-of-order and oversized pieces are refused without changing what was collected.
  if (text.size() >= 2) {
    FileManifestAssembler assembler(static_cast<std::int64_t>(text.size()));
    assembler.append(text.first(1), 0);
    try {
      assembler.append(text.subspan(1), 0);
      std::abort();
    } catch (const Error<FileTransferError>&) {
    }
    if (assembler.data().size() != 1) std::abort();
  }
  return 0;
}
