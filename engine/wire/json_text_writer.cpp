#include "engine/wire/json_text_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "runtime/unicode.h"

namespace quandrel {

void JsonTextWriter::beginObject() {
  out_.push_back('{');
  first_ = true;
}

void JsonTextWriter::endObject() {
  out_.push_back('}');
  // The object was the value of a member (or the whole text): its parent has
  // at least that member now.
  first_ = false;
}

void JsonTextWriter::key(std::string_view name) {
  if (!first_) out_.push_back(',');
  first_ = false;
  out_.push_back('"');
  append(name);
  out_.push_back('"');
  out_.push_back(':');
}

void JsonTextWriter::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  bool nonAscii = false;
  out_.push_back('"');
  std::size_t run = 0;  // start of the pending run of characters copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      nonAscii = true;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
    append(text.substr(run, i - run));
    run = i + 1;
    out_.push_back('\\');
    switch (c) {
      case '"': out_.push_back('"'); break;
      case '\\': out_.push_back('\\'); break;
      case '/': out_.push_back('/'); break;
      case '\b': out_.push_back('b'); break;
      case '\f': out_.push_back('f'); break;
      case '\n': out_.push_back('n'); break;
      case '\r': out_.push_back('r'); break;
      case '\t': out_.push_back('t'); break;
      default:
        append("u00");
        out_.push_back(static_cast<std::uint8_t>(kHex[c >> 4]));
        out_.push_back(static_cast<std::uint8_t>(kHex[c & 0xF]));
    }
  }
  append(text.substr(run));
  out_.push_back('"');
  if (nonAscii && !isValidUtf8(text)) json::throwEncode("a text that is not UTF-8 cannot be written");
}

void JsonTextWriter::boolean(bool value) { append(value ? "true" : "false"); }

void JsonTextWriter::signedInteger(std::int64_t value) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  append(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void JsonTextWriter::unsignedInteger(std::uint64_t value) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  append(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void JsonTextWriter::number(double value) {
  if (!std::isfinite(value)) json::throwEncode("a number that is not finite cannot be written");
  // The shortest text that reads back as exactly this double, with ".0" on
  // whole numbers so that every reader sees a floating-point number (and -0
  // keeps its sign), as the JSON helper set writes doubles.
  char buffer[40];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer - 2, value);
  const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  if (digits.find_first_of(".e") == std::string_view::npos) {
    *end++ = '.';
    *end++ = '0';
  }
  append(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void JsonTextWriter::raw(std::string_view json) { append(json); }

void JsonTextWriter::document(const json::Json& value) { append(json::serialize(value)); }

}  // namespace quandrel
