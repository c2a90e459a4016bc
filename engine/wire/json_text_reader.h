#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/bytes.h"
#include "runtime/json.h"

namespace quandrel {

// A strict, single-pass JSON reader over borrowed text, for the hot message
// forms that are read field by field without building a document. It accepts
// exactly RFC 8259 JSON (UTF-8 text, no trailing commas, no comments) and
// throws json::DecodeError at the first fault. Integers follow the rules of
// the JSON helper set: a number with a fraction, out of the field's range or
// of the wrong sign is refused; a float holding a whole number is accepted.
// Not thread-safe; the text must outlive the reader.
class JsonTextReader {
public:
  explicit JsonTextReader(std::string_view text);

  // Reads one object, calling `member(key)` for each member in text order;
  // `member` must consume exactly the member's value with one of the reads
  // below. `key` stays valid until that value has been read.
  template <typename Member>
  void readObject(Member&& member) {
    skipWhitespace();
    expect('{');
    skipWhitespace();
    if (consume('}')) return;
    while (true) {
      skipWhitespace();
      const std::string_view key = readKey();
      skipWhitespace();
      expect(':');
      member(key);
      skipWhitespace();
      if (consume(',')) continue;
      expect('}');
      return;
    }
  }

  // True (and consumed) when the next value is null.
  bool nextIsNull();
  // Skips one whole value, checking its syntax, and returns its text.
  std::string_view skipValue();

  std::string readString();
  // The decoded text of a string, valid until the next read.
  std::string_view readStringView();
  // The bytes of a string holding Base64 (as base64Decode reads its decoded
  // text); nothing when it holds no Base64.
  std::optional<Bytes> readBase64();
  bool readBool();
  std::int64_t readSigned(std::int64_t min, std::int64_t max);
  std::uint64_t readUnsigned(std::uint64_t max);
  // Any finite number.
  double readDouble();

  // Fails unless only whitespace remains.
  void finish();

private:
  void skipWhitespace();
  bool consume(char c);
  void expect(char c);
  std::string_view readKey();
  // Reads a string token; returns its decoded text, which views either the
  // input (no escapes) or `scratch`.
  std::string_view stringToken(std::string& scratch);
  // After a backslash: decodes one escape onto `out`.
  void readEscape(std::string& out);
  // Four hex digits of a \u escape.
  std::uint32_t hex4();
  void skipLiteral(std::string_view literal);
  // Reads a number token; `integral` is false when it has a fraction or exponent.
  std::string_view numberToken(bool& integral);
  [[noreturn]] void fail(const char* what) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string keyScratch_;
  std::string valueScratch_;
};

}  // namespace quandrel
