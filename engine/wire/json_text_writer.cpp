#include "engine/wire/json_text_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "engine/wire/json_base64.h"
#include "engine/wire/json_text_scan.h"
#include "runtime/base64.h"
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
  reserveMore(text.size() + 2);
  out_.push_back('"');
  const bool nonAscii = appendEscaped(text);
  out_.push_back('"');
  if (nonAscii && !isValidUtf8(text)) json::throwEncode("a text that is not UTF-8 cannot be written");
}

void JsonTextWriter::base64(ByteSpan data) {
  const std::size_t encoded = base64EncodedSize(data.size());
  // About one character in 64 is a "/", which takes two.
  reserveMore(encoded + encoded / 32 + 2);
  out_.push_back('"');
  json_base64::append(data, out_);
  out_.push_back('"');
}

bool JsonTextWriter::appendEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  bool nonAscii = false;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = json_text::plainRunEnd<true>(text, at, nonAscii);
    append(text.substr(at, end - at));
    if (end == text.size()) return nonAscii;
    const auto c = static_cast<unsigned char>(text[end]);
    at = end + 1;
    switch (c) {
      case '"': append("\\\""); break;
      case '\\': append("\\\\"); break;
      case '/': append("\\/"); break;
      case '\b': append("\\b"); break;
      case '\f': append("\\f"); break;
      case '\n': append("\\n"); break;
      case '\r': append("\\r"); break;
      case '\t': append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        append(std::string_view(escape, sizeof escape));
      }
    }
  }
}

void JsonTextWriter::reserveMore(std::size_t count) {
  const std::size_t needed = out_.size() + count;
  if (needed > out_.capacity()) out_.reserve(std::max(needed, out_.capacity() * 2));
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
