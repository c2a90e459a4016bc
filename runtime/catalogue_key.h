#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quandrel {

// One text a program can show, as its catalogue lists it: the English words,
// which are also the key of its translation in every language table.
struct CatalogueEntry {
  // The text; for a counted text, its English form for every count but one.
  std::string_view english;
  // A counted text's English form for one ("%@ second" beside "%@ seconds");
  // empty for a text that counts nothing. Tables give such a text one form
  // per plural category of their language.
  std::string_view englishOne = {};
  // The same words in every language (the product's name, a key's name such
  // as "F5"): never looked up, and listed in no table.
  bool sameInEveryLanguage = false;

  constexpr bool counted() const { return !englishOne.empty(); }
};

template <std::size_t N>
using Catalogue = std::array<CatalogueEntry, N>;

// The entries of several catalogues, in order, as one.
template <std::size_t... N>
consteval auto joinCatalogues(const Catalogue<N>&... parts) {
  Catalogue<(N + ...)> joined{};
  std::size_t at = 0;
  ((at = std::copy(parts.begin(), parts.end(), joined.begin() + static_cast<std::ptrdiff_t>(at)) - joined.begin()),
   ...);
  return joined;
}

// Deliberately not constexpr: a text the catalogue does not list reaches it
// while the compiler makes a CatalogueKey, and the build stops there, naming
// the text. Add the text to its area's catalogue file (and its translations
// to every language table) to go on.
void textIsNotInTheCatalogue(std::string_view english);

// A text of the catalogue `kEntries`, made from its English words where the
// program is compiled: every English text the code hands to the lookup is
// checked against the catalogue then, so no text reaches the person without
// an entry (and the catalogue test sees it). Cheap to copy.
template <const auto& kEntries>
class CatalogueKey {
public:
  // No text: the lookup gives an empty text.
  constexpr CatalogueKey() = default;
  consteval CatalogueKey(const char* english) : CatalogueKey(std::string_view(english)) {}  // NOLINT: a text is its key
  consteval CatalogueKey(std::string_view english) : index_(indexOf(english)) {}            // NOLINT

  // For keys that reach the code as data (a record's label key): the entry
  // with these English words, if the catalogue has one.
  static std::optional<CatalogueKey> find(std::string_view english) {
    for (std::size_t i = 0; i < kEntries.size(); ++i)
      if (kEntries[i].english == english) return CatalogueKey(i);
    return std::nullopt;
  }

  constexpr bool empty() const { return index_ == kNone; }
  constexpr const CatalogueEntry& entry() const { return empty() ? kEmpty : kEntries[index_]; }
  constexpr std::string_view english() const { return entry().english; }

  friend constexpr bool operator==(const CatalogueKey& key, std::string_view english) {
    return key.english() == english;
  }

private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr CatalogueEntry kEmpty{};

  explicit constexpr CatalogueKey(std::size_t index) : index_(index) {}

  static consteval std::size_t indexOf(std::string_view english) {
    for (std::size_t i = 0; i < kEntries.size(); ++i)
      if (kEntries[i].english == english) return i;
    textIsNotInTheCatalogue(english);
    return kNone;
  }

  std::size_t index_ = kNone;
};

}  // namespace quandrel
