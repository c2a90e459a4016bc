#include "core/canonical_string_set.h"

#include <algorithm>
#include <string>

#include "core/ascii_text.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

// The text's composed form; text that is not UTF-8 stands for itself (no
// composed form can equal it, since composed forms are UTF-8).
std::string canonicalKey(std::string_view text) { return nfc(text).value_or(std::string(text)); }

}  // namespace

bool CanonicalLess::operator()(std::string_view a, std::string_view b) const {
  if (isAscii(a) && isAscii(b)) return a < b;  // ASCII is its own composed form
  return canonicalKey(a) < canonicalKey(b);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return canonicalKey(a) == canonicalKey(b);
}

bool canonicallyEqual(const CanonicalStringSet& a, const CanonicalStringSet& b) {
  // Both are sorted by the same order, so equivalent sets pair up element by element.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const std::string& x, const std::string& y) {
           return canonicallyEqual(x, y);
         });
}

}  // namespace quandrel
