#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/bytes.h"
#include "runtime/json.h"

namespace quandrel {

// Writes compact JSON objects straight into a byte buffer, for the hot
// message forms that are written field by field without building a
// document. Strings are escaped as the JSON helper set writes them ("/" as
// "\/"); a string that is not UTF-8 or a double that is not finite throws
// json::EncodeError. The caller writes keys and values in a valid order.
class JsonTextWriter {
public:
  explicit JsonTextWriter(Bytes& out) : out_(out) {}

  void beginObject();
  void endObject();
  // A member key: a plain ASCII name without characters that need escaping.
  void key(std::string_view name);

  void string(std::string_view text);
  // `data` as a Base64 string: exactly what string(base64Encode(data)) writes.
  void base64(ByteSpan data);
  void boolean(bool value);
  void signedInteger(std::int64_t value);
  void unsignedInteger(std::uint64_t value);
  void number(double value);
  // Appends a whole value written elsewhere in the same compact form.
  void raw(std::string_view json);
  // Appends a document in the JSON helper set's compact form.
  void document(const json::Json& value);

private:
  void append(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    out_.insert(out_.end(), bytes, bytes + text.size());
  }
  // Appends `text` with the characters JSON needs escaped escaped; whether
  // it holds a byte from 0x80 up.
  bool appendEscaped(std::string_view text);
  // Room for `count` more bytes, growing geometrically.
  void reserveMore(std::size_t count);

  Bytes& out_;
  bool first_ = true;
};

}  // namespace quandrel
