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
  void boolean(bool value);
  void signedInteger(std::int64_t value);
  void unsignedInteger(std::uint64_t value);
  void number(double value);
  // Appends a whole value written elsewhere in the same compact form.
  void raw(std::string_view json);
  // Appends a document in the JSON helper set's compact form.
  void document(const json::Json& value);

private:
  void append(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }

  Bytes& out_;
  bool first_ = true;
};

}  // namespace quandrel
