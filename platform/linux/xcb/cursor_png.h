#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/bytes.h"

namespace quandrel::platform {

// A pointer picture as the display server gives it (32-bit ARGB words,
// premultiplied alpha, row by row) encoded as an 8-bit RGBA PNG with
// straight alpha. Nothing when a side is not positive, `argb` holds fewer
// than width x height words, encoding fails, or the PNG would be longer than
// `maximumBytes`. Pure; any thread.
std::optional<Bytes> encodeCursorPng(std::int64_t width, std::int64_t height, std::span<const std::uint32_t> argb,
                                     std::size_t maximumBytes);

}  // namespace quandrel::platform
