#include "engine/fileio/name_key.h"

#include "runtime/unicode.h"

namespace quandrel::fileio {

std::optional<std::string> nameKey(std::string_view name) {
  auto composed = nfc(name);
  if (!composed) return std::nullopt;
  return caseFold(*composed);
}

bool sameName(std::string_view first, std::string_view second) {
  auto a = nameKey(first);
  auto b = nameKey(second);
  return a && b && *a == *b;
}

}  // namespace quandrel::fileio
