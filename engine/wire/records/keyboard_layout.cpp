#include "engine/wire/records/keyboard_layout.h"

#include "runtime/unicode.h"

namespace quandrel {

bool KeyboardLayout::validIdentifier(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > kMaximumIdentifierBytes) return false;
  // Identifiers arrive as raw bytes in binary input packets; bytes that are no
  // text cannot name an input source.
  if (!isValidUtf8(identifier)) return false;
  return !containsControlCharacter(identifier);
}

}  // namespace quandrel
