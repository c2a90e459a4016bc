#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/bytes.h"

namespace quandrel {

// Standard Base64 alphabet with "=" padding, no line breaks.
std::string base64Encode(ByteSpan data);
// The number of characters base64Encode makes of `byteCount` bytes.
constexpr std::size_t base64EncodedSize(std::size_t byteCount) { return (byteCount + 2) / 3 * 4; }
// Writes the encoding of `data` to `out`, which has room for
// base64EncodedSize(data.size()) characters; returns the end of what it wrote.
// Encoding a text in pieces whose sizes are multiples of three gives the same
// characters as encoding it whole.
char* base64EncodeTo(ByteSpan data, char* out);
// Strict reading: the length must be a multiple of four, only the standard
// alphabet, padding only at the end; whitespace and any other text give nothing.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace quandrel
