#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quandrel::json_text {

// Where a run of characters that a JSON string holds as they are ends: the
// index of the first byte at or after `from` that is '"', '\\', a control
// byte below 0x20 or, when `stopAtSlash`, '/'; text.size() when there is
// none. Bytes from 0x80 up never end a run; `nonAscii` is set when the run
// holds one (and left alone otherwise), so the caller knows to check UTF-8.
// Sixteen bytes are tested at a time where the processor allows.
template <bool stopAtSlash>
std::size_t plainRunEnd(std::string_view text, std::size_t from, bool& nonAscii) {
  std::size_t i = from;
#if defined(__SSE2__)
  // Unsigned "below 0x20" as a signed comparison with the sign bits flipped.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i control = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(_mm_xor_si128(bytes, flip), control),
                                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if constexpr (stopAtSlash) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, slash));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (stops == 0) {
      if (high) nonAscii = true;
      continue;
    }
    const unsigned before = static_cast<unsigned>(std::countr_zero(stops));
    if (high & ((1u << before) - 1)) nonAscii = true;
    return i + before;
  }
#endif
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\' || (stopAtSlash && c == '/')) return i;
    if (c >= 0x80) nonAscii = true;
  }
  return i;
}

}  // namespace quandrel::json_text
