#include "engine/input/keyboard_language_selection.h"

#include <algorithm>

namespace quandrel {

std::optional<std::string> KeyboardLanguageSelection::base(const std::optional<std::string>& tag) {
  if (!tag || tag->empty()) return std::nullopt;
  std::string text;
  for (char c : *tag) text += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string piece;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('-', start), text.size());
    if (end > start) {
      piece = text.substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  if (piece.size() < 2 || piece.size() > 3) return std::nullopt;
  if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return std::nullopt;
  if (piece == "und" || piece == "mul" || piece == "zxx") return std::nullopt;
  if (piece == "iw") return "he";
  if (piece == "in") return "id";
  if (piece == "ji") return "yi";
  return piece;
}

std::optional<std::string> KeyboardLanguageSelection::target(const std::string& requestedID,
                                                             const std::optional<std::string>& language,
                                                             const std::optional<std::string>& currentID,
                                                             const std::vector<Source>& enabled) {
  auto enabledWith = [&](const std::string& id) {
    return std::find_if(enabled.begin(), enabled.end(), [&](const Source& s) { return s.id == id; });
  };
  std::erase_if(preferred_, [&](const auto& entry) { return enabledWith(entry.second) == enabled.end(); });
  if (currentID) {
    if (auto current = enabledWith(*currentID); current != enabled.end()) {
      if (auto currentBase = base(current->language)) preferred_[*currentBase] = *currentID;
    }
  }
  const auto requestedBase = base(language);
  if (!requestedBase) {
    if (enabledWith(requestedID) != enabled.end()) return requestedID;
    return std::nullopt;
  }
  std::vector<const Source*> candidates;
  for (const auto& source : enabled)
    if (base(source.language) == requestedBase) candidates.push_back(&source);
  auto isCandidate = [&](const std::string& id) {
    return std::any_of(candidates.begin(), candidates.end(), [&](const Source* s) { return s->id == id; });
  };
  if (auto remembered = preferred_.find(*requestedBase); remembered != preferred_.end() && isCandidate(remembered->second))
    return remembered->second;
  if (isCandidate(requestedID)) return requestedID;
  if (candidates.empty()) return std::nullopt;
  return candidates.front()->id;
}

}  // namespace quandrel
