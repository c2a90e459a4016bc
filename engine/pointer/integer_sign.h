#pragma once

#include <cstdint>

namespace quandrel::integer_sign {

// -1, 0 or 1 by the sign of `value`.
inline constexpr std::int64_t sign(std::int64_t value) { return (value > 0) - (value < 0); }

}  // namespace quandrel::integer_sign
