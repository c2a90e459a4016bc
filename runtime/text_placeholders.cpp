#include "runtime/text_placeholders.h"

namespace quandrel {

namespace {

// One piece of a format: a run of text, or the placeholder of one value.
struct Piece {
  std::size_t length = 0;            // characters of the format it takes
  std::optional<std::size_t> value;  // the value it stands for (from 0)
  bool positional = false;           // "%N$@"
  bool valid = true;                 // false: a "%" that starts no placeholder
  bool percent = false;              // "%%"
};

// The piece at `at`, which starts with "%". `next` is the value a "%@" takes.
Piece placeholderAt(std::string_view format, std::size_t at, std::size_t next) {
  const std::string_view rest = format.substr(at + 1);
  if (rest.starts_with('@')) return {2, next, false};
  if (rest.starts_with('%')) return {2, std::nullopt, false, true, true};
  std::size_t digits = 0, number = 0;
  while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9')
    number = number * 10 + static_cast<std::size_t>(rest[digits++] - '0');
  if (digits > 0 && number > 0 && rest.substr(digits).starts_with("$@")) return {digits + 3, number - 1, true};
  return {1, std::nullopt, false, false};
}

}  // namespace

std::string fillPlaceholders(std::string_view format, const std::vector<std::string>& values) {
  std::string text;
  text.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t at = 0; at < format.size();) {
    if (format[at] != '%') {
      const std::size_t end = std::min(format.find('%', at), format.size());
      text.append(format, at, end - at);
      at = end;
      continue;
    }
    const Piece piece = placeholderAt(format, at, next);
    if (piece.percent) {
      text += '%';
    } else if (piece.value && *piece.value < values.size()) {
      text += values[*piece.value];
    } else {
      text.append(format, at, piece.length);
    }
    if (piece.value && !piece.positional) ++next;
    at += piece.length;
  }
  return text;
}

std::optional<std::vector<std::size_t>> placeholderValues(std::string_view format) {
  std::vector<std::size_t> used;
  bool sequential = false, positional = false;
  std::size_t next = 0;
  for (std::size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', at)) {
    const Piece piece = placeholderAt(format, at, next);
    if (!piece.valid) return std::nullopt;
    if (piece.value) {
      (piece.positional ? positional : sequential) = true;
      used.push_back(*piece.value);
      if (!piece.positional) ++next;
    }
    at += piece.length;
  }
  if (sequential && positional) return std::nullopt;
  return used;
}

}  // namespace quandrel
