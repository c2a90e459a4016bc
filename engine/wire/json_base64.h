#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "runtime/bytes.h"

namespace quandrel::json_base64 {

// Base64 (standard alphabet, "=" padding) as the text of a JSON string,
// written and read in one pass over the message: the wire writes every "/"
// of the encoding as "\/", so the generic way (encode, then escape; unescape,
// then decode) touches each character twice.

// Appends the string's text for `data`, without the quotes: exactly what
// escaping base64Encode(data) gives.
void append(ByteSpan data, Bytes& out);

// A string's content read back.
struct Decoded {
  Bytes bytes;
  std::size_t end = 0;  // the index of the closing quote in the text
};

// Reads the string whose text starts at `begin` of `text` (just after its
// opening quote) when it is made of the alphabet, "=" and "\/" only and
// decodes to bytes under base64Decode's strict rules. Nothing for any other
// string, valid or not: the caller then reads it the generic way, which
// decides (so a string is accepted or refused exactly as that way does).
std::optional<Decoded> decode(std::string_view text, std::size_t begin);

}  // namespace quandrel::json_base64
