#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The rule by which the controlled side picks a local keyboard layout for
// the layout a controller asks for: the exact layout when no other variant
// of its language is preferred, else the variant of that language the local
// person used last, else the first enabled layout of the language. Only
// enabled layouts are ever chosen. Pure apart from its memory; one thread.
class KeyboardLanguageSelection {
public:
  // One enabled layout: its identifier and the first of its languages.
  struct Source {
    std::string id;
    std::optional<std::string> language;
    friend bool operator==(const Source&, const Source&) = default;
  };

  // The lowercase two- or three-letter primary language of a language tag
  // ("PT_br" -> "pt"); none for an absent or malformed tag and for "und",
  // "mul" and "zxx"; the withdrawn "iw", "in" and "ji" read as "he", "id"
  // and "yi".
  static std::optional<std::string> base(const std::optional<std::string>& tag);

  // The identifier to select for `requestedID` (whose language is
  // `language`), given the current layout and the enabled ones in the
  // system's order; none when no enabled layout fits. Forgets remembered
  // layouts that are no longer enabled and remembers the current layout as
  // the preferred variant of its language.
  std::optional<std::string> target(const std::string& requestedID, const std::optional<std::string>& language,
                                    const std::optional<std::string>& currentID, const std::vector<Source>& enabled);

  const std::map<std::string, std::string>& preferred() const { return preferred_; }

private:
  // Language base -> the layout last current for it.
  std::map<std::string, std::string> preferred_;
};

}  // namespace quandrel
