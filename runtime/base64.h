#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/bytes.h"

namespace quandrel {

// Standard Base64 alphabet with "=" padding, no line breaks.
std::string base64Encode(ByteSpan data);
// Strict reading: the length must be a multiple of four, only the standard
// alphabet, padding only at the end; whitespace and any other text give nothing.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace quandrel
