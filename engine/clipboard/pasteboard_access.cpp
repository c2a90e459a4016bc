#include "engine/clipboard/pasteboard_access.h"

#include <algorithm>
#include <cctype>

#include "runtime/unicode.h"

namespace quandrel {

namespace {

bool hasType(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

std::optional<PasteboardAccess::Locked> PasteboardAccess::tryLock() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return Locked(std::move(lock), pasteboard_);
}

bool PasteboardAccess::isFileUrl(std::string_view text) {
  // scheme ":" rest, the scheme a letter followed by letters, digits, "+",
  // "-" or "."; a URL holds no spaces or control characters.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  for (char c : scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return false;
  }
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  if (!isValidUtf8(text)) return false;
  std::string lower(scheme);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "file";
}

std::optional<PasteboardAccess::CopiedFiles> PasteboardAccess::files() {
  const std::size_t count = lock()->itemCount();
  for (std::size_t item = 0; item < count; ++item) {
    if (hasType(lock()->types(item), platform::pasteboard_type::kRemoteFiles)) return std::nullopt;
  }
  CopiedFiles copied;
  bool anyFile = false;
  for (std::size_t item = 0; item < count; ++item) {
    const auto types = lock()->types(item);
    if (item == 0) copied.cut = hasType(types, platform::pasteboard_type::kFilesCut);
    if (!hasType(types, platform::pasteboard_type::kFileUrl)) continue;
    const auto read = lock()->data(item, platform::pasteboard_type::kFileUrl, kMaximumUrlBytes);
    if (!read.isPresent() || read.data.empty()) continue;
    std::string text(read.data.begin(), read.data.end());
    anyFile = anyFile || isFileUrl(text);
    copied.locations.push_back(std::move(text));
  }
  if (!anyFile) return CopiedFiles{};
  return copied;
}

}  // namespace quandrel
