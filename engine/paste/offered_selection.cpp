#include "engine/paste/offered_selection.h"

#include <algorithm>
#include <optional>
#include <set>

#include "engine/fileio/file_url.h"
#include "engine/paste/paste_message.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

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
  const auto decoded = fileio::percentDecoded(last);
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
