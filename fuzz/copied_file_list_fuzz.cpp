// fuzz-links: quandrel_platform_clipboard_xcb quandrel_runtime
// Arbitrary bytes as another program's list of copied files on the
// clipboard, offered under each list target: the entries come from the
// bytes' lines (no line end, no blank line or comment among them), and a
// file URI made local names this computer's files only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/clipboard/selection_content.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  using namespace quandrel::platform::selection;
  const Bytes body(data, data + size);
  const std::vector<std::string> targets{std::string(kUriListTarget), std::string(kCopiedFilesTarget),
                                         std::string(kMateCopiedFilesTarget), std::string(kCutSelectionTarget)};
  for (std::size_t offered = 0; offered < targets.size(); ++offered) {
    const std::vector<std::string> listed{targets[offered]};
    const auto read = [&](std::string_view) -> std::optional<Bytes> { return body; };
    const auto list = copiedFilesOf(listed, read, "desk");
    if (!list) continue;
    std::size_t total = 0;
    for (const auto& entry : list->entries) {
      if (entry.empty() || entry.find('\n') != std::string::npos || entry.front() == '#') std::abort();
      total += entry.size();
    }
    if (total > size) std::abort();
    const auto view = viewOf(listed, *list);
    if (view.urls.size() != list->entries.size() || view.types.size() != list->entries.size()) std::abort();
  }
  for (const auto& entry : uriListEntries(body)) {
    const std::string local = localFileUrl(entry, "desk");
    if (local != entry && local.rfind("file:///", 0) != 0) std::abort();
  }
  return 0;
}
