#pragma once

#include <set>
#include <string>
#include <string_view>

namespace quandrel {

// Orders texts by their canonical composition (NFC), so that two texts that
// are canonically equivalent under Unicode ("é" composed or as "e" + U+0301)
// are one key. Text that is not UTF-8 orders by its bytes.
struct CanonicalLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// True when the texts are canonically equivalent.
bool canonicallyEqual(std::string_view a, std::string_view b);

// A set of names in which canonically equivalent texts are one member (the
// first inserted spelling is kept); lookups match any equivalent spelling.
using CanonicalStringSet = std::set<std::string, CanonicalLess>;

// Set equality under canonical equivalence (`operator==` of std::set compares
// the stored bytes, which is not what names need).
bool canonicallyEqual(const CanonicalStringSet& a, const CanonicalStringSet& b);

}  // namespace quandrel
