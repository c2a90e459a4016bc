#include "engine/wire/json_text_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>

#include "core/ascii_text.h"
#include "engine/wire/json_base64.h"
#include "engine/wire/json_text_scan.h"
#include "runtime/base64.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The value of a number token as a double: nothing when it overflows to
// infinity; a result too small to represent reads as zero or a subnormal,
// as the general parser reads it.
std::optional<double> tokenValue(std::string_view token) {
  double d = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), d);
  if (error == std::errc{} && end == token.data() + token.size()) return d;
  if (error != std::errc::result_out_of_range) return std::nullopt;
  const std::string copy(token);
  d = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

}  // namespace

JsonTextReader::JsonTextReader(std::string_view text) : text_(text) {
  // The general JSON parser tolerates a leading byte order mark; so does this one.
  if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

void JsonTextReader::fail(const char* what) const {
  throw json::DecodeError(std::string(what).append(" at offset ").append(std::to_string(pos_)));
}

void JsonTextReader::skipWhitespace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

bool JsonTextReader::consume(char c) {
  if (pos_ < text_.size() && text_[pos_] == c) {
    ++pos_;
    return true;
  }
  return false;
}

void JsonTextReader::expect(char c) {
  if (!consume(c)) fail("unexpected character");
}

void JsonTextReader::finish() {
  skipWhitespace();
  if (pos_ != text_.size()) fail("text after the value");
}

std::string_view JsonTextReader::readKey() {
  if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a key");
  return stringToken(keyScratch_);
}

std::string_view JsonTextReader::stringToken(std::string& scratch) {
  // At the opening quote. Runs of plain characters are taken whole; only
  // from the first escape on is the text decoded into scratch.
  ++pos_;
  const std::size_t start = pos_;
  bool nonAscii = false;
  bool escaped = false;
  while (true) {
    const std::size_t end = json_text::plainRunEnd<false>(text_, pos_, nonAscii);
    if (escaped) scratch.append(text_.substr(pos_, end - pos_));
    pos_ = end;
    if (pos_ >= text_.size()) fail("unterminated string");
    const char c = text_[pos_];
    if (c == '"') break;
    if (c != '\\') fail("control character in a string");
    if (!escaped) {
      // The decoded text is never longer than the rest of the input, which
      // is already held: room for it once instead of growing step by step.
      scratch.reserve(text_.size() - start);
      scratch.assign(text_.substr(start, pos_ - start));
      escaped = true;
    }
    ++pos_;
    readEscape(scratch);
  }
  const std::string_view decoded = escaped ? std::string_view(scratch) : text_.substr(start, pos_ - start);
  ++pos_;  // closing quote
  if (nonAscii && !isValidUtf8(decoded)) fail("string is not UTF-8");
  return decoded;
}

std::uint32_t JsonTextReader::hex4() {
  if (text_.size() - pos_ < 4) fail("short \\u escape");
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hexValue(text_[pos_++]);
    if (h < 0) fail("bad \\u escape");
    v = v << 4 | static_cast<std::uint32_t>(h);
  }
  return v;
}

void JsonTextReader::readEscape(std::string& out) {
  if (pos_ >= text_.size()) fail("unterminated string");
  const char e = text_[pos_++];
  switch (e) {
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '/': out.push_back('/'); return;
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': break;
    default: fail("bad escape");
  }
  std::uint32_t cp = hex4();
  if (cp >= 0xDC00 && cp <= 0xDFFF) fail("unpaired surrogate");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') fail("unpaired surrogate");
    pos_ += 2;
    const std::uint32_t low = hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("unpaired surrogate");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  appendUtf8(out, cp);
}

void JsonTextReader::skipLiteral(std::string_view literal) {
  if (text_.substr(pos_, literal.size()) != literal) fail("unexpected character");
  pos_ += literal.size();
}

std::string_view JsonTextReader::numberToken(bool& integral) {
  const std::size_t start = pos_;
  integral = true;
  consume('-');
  if (consume('0')) {
  } else if (pos_ < text_.size() && isAsciiDigit(text_[pos_])) {
    while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) ++pos_;
  } else {
    fail("bad number");
  }
  if (consume('.')) {
    integral = false;
    if (pos_ >= text_.size() || !isAsciiDigit(text_[pos_])) fail("bad number");
    while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) ++pos_;
  }
  if (consume('e') || consume('E')) {
    integral = false;
    if (!consume('+')) consume('-');
    if (pos_ >= text_.size() || !isAsciiDigit(text_[pos_])) fail("bad number");
    while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

bool JsonTextReader::nextIsNull() {
  skipWhitespace();
  if (pos_ < text_.size() && text_[pos_] == 'n') {
    skipLiteral("null");
    return true;
  }
  return false;
}

std::string_view JsonTextReader::skipValue() {
  skipWhitespace();
  const std::size_t start = pos_;
  std::string open;  // the enclosing containers, innermost last
  while (true) {
    // One value, or the opening of a container.
    skipWhitespace();
    if (pos_ >= text_.size()) fail("missing value");
    bool opened = false;
    switch (text_[pos_]) {
      case '{':
        ++pos_;
        skipWhitespace();
        if (!consume('}')) {
          open.push_back('{');
          if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a key");
          stringToken(valueScratch_);
          skipWhitespace();
          expect(':');
          opened = true;
        }
        break;
      case '[':
        ++pos_;
        skipWhitespace();
        if (!consume(']')) {
          open.push_back('[');
          opened = true;
        }
        break;
      case '"': stringToken(valueScratch_); break;
      case 't': skipLiteral("true"); break;
      case 'f': skipLiteral("false"); break;
      case 'n': skipLiteral("null"); break;
      default: {
        bool integral = false;
        const std::string_view token = numberToken(integral);
        // Like the general parser, refuse a number too large for a double.
        if (!integral && !tokenValue(token)) fail("number out of range");
      }
    }
    if (opened) continue;
    // After a complete value: close containers or move to the next element.
    while (true) {
      if (open.empty()) return text_.substr(start, pos_ - start);
      skipWhitespace();
      if (consume(',')) {
        if (open.back() == '{') {
          skipWhitespace();
          if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a key");
          stringToken(valueScratch_);
          skipWhitespace();
          expect(':');
        }
        break;
      }
      if (!consume(open.back() == '{' ? '}' : ']')) fail("unexpected character");
      open.pop_back();
    }
  }
}

std::string_view JsonTextReader::readStringView() {
  skipWhitespace();
  if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a string");
  return stringToken(valueScratch_);
}

std::optional<Bytes> JsonTextReader::readBase64() {
  skipWhitespace();
  if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a string");
  // Straight from the text in one pass; any string that is not plainly
  // Base64 is read and judged the general way.
  if (auto decoded = json_base64::decode(text_, pos_ + 1)) {
    pos_ = decoded->end + 1;
    return std::move(decoded->bytes);
  }
  return base64Decode(stringToken(valueScratch_));
}

std::string JsonTextReader::readString() { return std::string(readStringView()); }

bool JsonTextReader::readBool() {
  skipWhitespace();
  if (pos_ < text_.size() && text_[pos_] == 't') {
    skipLiteral("true");
    return true;
  }
  if (pos_ < text_.size() && text_[pos_] == 'f') {
    skipLiteral("false");
    return false;
  }
  fail("expected true or false");
}

std::int64_t JsonTextReader::readSigned(std::int64_t min, std::int64_t max) {
  skipWhitespace();
  if (pos_ >= text_.size() || (text_[pos_] != '-' && !isAsciiDigit(text_[pos_]))) fail("expected an integer");
  bool integral = false;
  const std::string_view token = numberToken(integral);
  if (integral) {
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (error != std::errc{} || end != token.data() + token.size() || v < min || v > max)
      fail("integer out of range");
    return v;
  }
  const auto d = tokenValue(token);
  if (!d) fail("number out of range");
  // The same rule as every other record: a float holding a whole number in range.
  return json::detail::decodeSigned(json::Json(*d), min, max);
}

std::uint64_t JsonTextReader::readUnsigned(std::uint64_t max) {
  skipWhitespace();
  if (pos_ >= text_.size() || (text_[pos_] != '-' && !isAsciiDigit(text_[pos_]))) fail("expected an integer");
  bool integral = false;
  const std::string_view token = numberToken(integral);
  if (integral) {
    if (token.front() == '-') {
      // Only zero may carry a minus sign.
      if (token.find_first_not_of("-0") != std::string_view::npos) fail("integer out of range");
      return 0;
    }
    std::uint64_t v = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (error != std::errc{} || end != token.data() + token.size() || v > max) fail("integer out of range");
    return v;
  }
  const auto d = tokenValue(token);
  if (!d) fail("number out of range");
  return json::detail::decodeUnsigned(json::Json(*d), max);
}

double JsonTextReader::readDouble() {
  skipWhitespace();
  if (pos_ >= text_.size() || (text_[pos_] != '-' && !isAsciiDigit(text_[pos_]))) fail("expected a number");
  bool integral = false;
  const std::string_view token = numberToken(integral);
  const auto d = tokenValue(token);
  if (!d) fail("number out of range");
  return *d;
}

}  // namespace quandrel
