#include "engine/paste/offered_selection.h"

#include <algorithm>
#include <optional>
#include <set>

#include "engine/fileio/file_url.h"
#include "engine/paste/paste_message.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with its percent-escapes decoded; nothing for a malformed one.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::nullopt;
    out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
    i += 2;
  }
  return out;
}

// The key under which two names count as the same name.
std::string sameNameKey(const std::string& name) {
  const auto composed = nfc(name);
  return composed ? caseFold(*composed).value_or(name) : name;
}

}  // namespace

std::string OfferedSelection::shownName(std::string_view location) {
  std::string_view path = location.substr(0, location.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return std::string(location);
  const std::string_view last = path.substr(slash + 1);
  const auto decoded = percentDecoded(last);
  if (!decoded || decoded->empty() || !isValidUtf8(*decoded) || decoded->find('\0') != std::string::npos)
    return std::string(location);
  return *decoded;
}

OfferedSelection OfferedSelection::of(const std::vector<std::string>& locations) {
  OfferedSelection selection;
  std::set<std::string> taken;
  for (const auto& location : locations) {
    const auto components = fileio::fileUrlComponents(location);
    if (!components || components->empty()) {
      selection.leftOut.push_back({shownName(location), PasteItemMissing::notLocal});
      continue;
    }
    const std::string& name = components->back();
    if (!PasteMessage::validNames({name})) {
      selection.leftOut.push_back({isValidUtf8(name) ? name : std::string(location), PasteItemMissing::unusableName});
      continue;
    }
    if (!taken.insert(sameNameKey(name)).second) {
      selection.leftOut.push_back({name, PasteItemMissing::sameName});
      continue;
    }
    selection.urls.push_back(location);
    selection.names.push_back(name);
  }
  return selection;
}

}  // namespace quandrel
