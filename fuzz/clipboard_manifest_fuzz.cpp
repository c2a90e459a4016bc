// fuzz-links: quandrel_core quandrel_runtime
// Arbitrary bytes read as the JSON of a clipboard transfer manifest. Reading
// may fail only with a decode error or a manifest rule's error; a manifest
// that is read must validate and survive a write/read round trip unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/clipboard_transfer_manifest.h"
#include "runtime/error.h"
#include "runtime/json.h"

using namespace quandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto manifest = json::decode<ClipboardTransferManifest>(json::parse(ByteSpan(data, size)));
    manifest.validate();
    const auto again = json::decodeText<ClipboardTransferManifest>(json::serialize(manifest.toJson()));
    if (!(again == manifest)) std::abort();
  } catch (const json::DecodeError&) {
  } catch (const Error<ClipboardTransferError>&) {
  }
  return 0;
}
