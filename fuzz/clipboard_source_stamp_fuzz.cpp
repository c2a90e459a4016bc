// fuzz-links: quandrel_clipboard quandrel_transport quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes as another program may leave them on the pasteboard: read
// as a clipboard source stamp, and as file-location text. A stamp that reads
// must write back to a stamp that reads as the same source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/clipboard/clipboard_publication.h"
#include "engine/clipboard/pasteboard_access.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  const ByteSpan bytes(data, size);
  (void)PasteboardAccess::isFileUrl(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto source = ClipboardPublication::decode(bytes);
  if (!source) return 0;
  platform::Pasteboard::Item item;
  ClipboardPublication::stamp(item, source->peer, source->revision);
  if (item.size() != 1 || ClipboardPublication::decode(item[0].data) != source) std::abort();
  return 0;
}
