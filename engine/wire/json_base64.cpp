#include "engine/wire/json_base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/base64_tables.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quandrel::json_base64 {

namespace {

// The text of two characters of the encoding (one 12-bit value), "/" written
// "\/": two to four characters, kept in four so that it is stored whole.
struct EscapedPair {
  std::array<std::uint8_t, 4> text{};
  std::uint8_t size = 0;
};

constexpr std::array<EscapedPair, 4096> makeEscapedPairs() {
  std::array<EscapedPair, 4096> table{};
  for (std::size_t v = 0; v < table.size(); ++v) {
    EscapedPair& pair = table[v];
    for (const char c : {kBase64Alphabet[v >> 6], kBase64Alphabet[v & 63]}) {
      if (c == '/') pair.text[pair.size++] = '\\';
      pair.text[pair.size++] = static_cast<std::uint8_t>(c);
    }
  }
  return table;
}

constexpr auto kEscapedPairs = makeEscapedPairs();

// For the eight characters of a group with "/" at the set bits of the index:
// the shuffle that spreads them over sixteen places, leaving a place free
// (0x80 gives 0) before each "/", and the "\" that fills those places.
struct EscapeSpread {
  std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
  std::array<std::array<std::uint8_t, 16>, 256> backslashes{};
};

constexpr EscapeSpread makeEscapeSpread() {
  EscapeSpread spread{};
  for (std::size_t mask = 0; mask < 256; ++mask) {
    std::size_t to = 0;
    for (auto& place : spread.shuffle[mask]) place = 0x80;
    for (std::size_t from = 0; from < 8; ++from) {
      if (mask >> from & 1) spread.backslashes[mask][to++] = '\\';
      spread.shuffle[mask][to++] = static_cast<std::uint8_t>(from);
    }
  }
  return spread;
}

constexpr EscapeSpread kEscapeSpread = makeEscapeSpread();

// For eight characters with "\" at the set bits of the index: the shuffle
// that packs the others to the front.
constexpr std::array<std::array<std::uint8_t, 8>, 256> makeBackslashDrop() {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (std::size_t mask = 0; mask < 256; ++mask) {
    std::size_t to = 0;
    for (auto& place : table[mask]) place = 0x80;
    for (std::size_t from = 0; from < 8; ++from)
      if (!(mask >> from & 1)) table[mask][to++] = static_cast<std::uint8_t>(from);
  }
  return table;
}

constexpr auto kBackslashDrop = makeBackslashDrop();

std::uint32_t groupBits(const std::uint8_t* c) {
  return kBase64Sextets[0][c[0]] | kBase64Sextets[1][c[1]] | kBase64Sextets[2][c[2]] | kBase64Sextets[3][c[3]];
}

// Stores a group's three bytes as four; the fourth is overwritten by the
// next group or cut off at the end.
void storeGroup(std::uint32_t bits, std::uint8_t* to) {
  std::uint32_t bytes = bits << 8;
  if constexpr (std::endian::native == std::endian::little) bytes = std::byteswap(bytes);
  std::memcpy(to, &bytes, sizeof bytes);
}

// Appends one character of the encoding, "/" as "\/".
void appendCharacter(char c, Bytes& out) {
  if (c == '/') out.push_back('\\');
  out.push_back(static_cast<std::uint8_t>(c));
}

// The last group, which may end in "=" or "=="; its bytes are written to
// `to`. The count written, or nothing when base64Decode refuses the group.
std::optional<std::size_t> lastGroup(const std::array<std::uint8_t, 4>& c, std::uint8_t* to) {
  const std::uint32_t head = kBase64Sextets[0][c[0]] | kBase64Sextets[1][c[1]];
  if (head & kBase64Outside) return std::nullopt;
  if (c[2] == '=' && c[3] == '=') {
    to[0] = static_cast<std::uint8_t>(head >> 16);
    return 1;
  }
  const std::uint32_t three = head | kBase64Sextets[2][c[2]];
  if (three & kBase64Outside) return std::nullopt;
  if (c[3] == '=') {
    to[0] = static_cast<std::uint8_t>(three >> 16);
    to[1] = static_cast<std::uint8_t>(three >> 8);
    return 2;
  }
  const std::uint32_t bits = three | kBase64Sextets[3][c[3]];
  if (bits & kBase64Outside) return std::nullopt;
  to[0] = static_cast<std::uint8_t>(bits >> 16);
  to[1] = static_cast<std::uint8_t>(bits >> 8);
  to[2] = static_cast<std::uint8_t>(bits);
  return 3;
}

#if defined(__x86_64__)

// The eight characters in the low half of `eight` stored at `to` with a
// "\" before each "/" (at the set bits of `slashes`); 16 bytes are stored,
// the end of those kept is answered.
__attribute__((target("avx2"))) inline std::uint8_t* escapeEight(__m128i eight, std::uint32_t slashes,
                                                                 std::uint8_t* to) {
  if (slashes == 0) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), eight);
    return to + 8;
  }
  const __m128i spread = _mm_or_si128(
      _mm_shuffle_epi8(eight, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kEscapeSpread.shuffle[slashes].data()))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kEscapeSpread.backslashes[slashes].data())));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), spread);
  return to + 8 + std::popcount(slashes);
}

// 24 bytes at `in` (28 readable) as the escaped text of their 32 characters,
// written at `to`; the end of what was written. The bytes are spread to
// one sextet per byte in two lanes of 12, translated to the alphabet by
// range, and stored whole unless a "/" needs its escape.
__attribute__((target("avx2"))) std::uint8_t* encodeWideStep(const std::uint8_t* in, std::uint8_t* to) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
  __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  // Each group of three bytes a b c as the 32 bits b a c b, so that every
  // sextet lies in one 16-bit half, then each sextet moved to its own byte.
  v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                              7, 6, 8, 7, 10, 9, 11, 10));
  const __m256i first = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)),
                                           _mm256_set1_epi32(0x04000040));
  const __m256i second = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)),
                                            _mm256_set1_epi32(0x01000010));
  const __m256i sextets = _mm256_or_si256(first, second);
  // The offset to each sextet's character: 0-25 "A", 26-51 "a", 52-61 "0", 62 "+", 63 "/".
  const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                                           -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
  range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(sextets, _mm256_set1_epi8(25)));
  const __m256i text = _mm256_add_epi8(sextets, _mm256_shuffle_epi8(offsets, range));
  auto slashes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'))));
  if (slashes == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), text);
    return to + 32;
  }
  // Eight characters at a time, each spread with a "\" before every "/"
  // (16 bytes stored, fewer kept).
  const __m128i lowHalf = _mm256_castsi256_si128(text);
  const __m128i highHalf = _mm256_extracti128_si256(text, 1);
  to = escapeEight(lowHalf, slashes & 0xFF, to);
  to = escapeEight(_mm_srli_si128(lowHalf, 8), slashes >> 8 & 0xFF, to);
  to = escapeEight(highHalf, slashes >> 16 & 0xFF, to);
  return escapeEight(_mm_srli_si128(highHalf, 8), slashes >> 24, to);
}

// Copies the characters from `p` to `into` less every "\" that escapes a
// "/", 16 at a time while 17 can be read before `end` and `into` has not
// passed `limit` (each step stores 16 bytes, fewer kept); `p` and `into` end
// past what was copied. False when a "\" escapes anything else (the
// character after the last one copied included).
__attribute__((target("avx2"))) bool dropEscapesWide(const std::uint8_t*& from, const std::uint8_t* end,
                                                     std::uint8_t*& to, const std::uint8_t* limit) {
  // Locals: a store through `into` might otherwise change the pointers.
  const std::uint8_t* p = from;
  std::uint8_t* into = to;
  // Without a branch on where the "\" are (random bytes would mispredict
  // it); a wrong escape is noted and answered once at the end.
  std::uint32_t wrong = 0;
  for (; end - p >= 17 && into <= limit; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const auto backslashes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    const auto slashesNext = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, _mm_set1_epi8('/'))));
    wrong |= backslashes & ~slashesNext;
    const __m128i low = _mm_shuffle_epi8(
        v, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBackslashDrop[backslashes & 0xFF].data())));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(into), low);
    into += 8 - std::popcount(backslashes & 0xFF);
    const __m128i high = _mm_shuffle_epi8(
        _mm_srli_si128(v, 8),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBackslashDrop[backslashes >> 8].data())));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(into), high);
    into += 8 - std::popcount(backslashes >> 8);
  }
  from = p;
  to = into;
  return wrong == 0;
}

// 32 characters at `text` decoded to 24 bytes stored at `to` (32 written);
// false, storing nothing, when one of them is outside the alphabet ("=" and
// the "\" of an escape included). Each character's high and low nibbles
// pick two bit sets that share a bit only outside the alphabet; the high
// nibble (and "/") then gives the offset back to the sextet.
__attribute__((target("avx2"))) bool decodeWideStep(const std::uint8_t* text, std::uint8_t* to) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
  const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), _mm256_set1_epi8(0x0f));
  const __m256i lowNibbles = _mm256_and_si256(v, _mm256_set1_epi8(0x0f));
  const __m256i lowSets = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                           0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highSets = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  if (!_mm256_testz_si256(_mm256_shuffle_epi8(lowSets, lowNibbles), _mm256_shuffle_epi8(highSets, highNibbles)))
    return false;
  const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                           -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('/'));
  const __m256i sextets = _mm256_add_epi8(v, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(slash, highNibbles)));
  // Four sextets to 24 bits per 32-bit word, then the words' three bytes packed.
  const __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
  __m256i bytes = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  bytes = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0,
                                                      6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  bytes = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
  return true;
}

// The wide steps from `at` while 24 bytes are left before `stop` and 28
// can be read before `size`; `at` ends past them.
__attribute__((target("avx2"))) std::uint8_t* encodeWide(const std::uint8_t* in, std::size_t& from, std::size_t stop,
                                                         std::size_t size, std::uint8_t* to) {
  // A local: a store through `to` might otherwise change `from`.
  std::size_t at = from;
  for (; at + 24 <= stop && at + 28 <= size; at += 24) to = encodeWideStep(in + at, to);
  from = at;
  return to;
}

// The wide steps from `p` while 32 characters are left before `end`; `p`
// and `to` end past them. False when a step refuses its characters.
__attribute__((target("avx2"))) bool decodeWide(const std::uint8_t*& from, const std::uint8_t* end,
                                                std::uint8_t*& into) {
  // Locals: a store through `to` might otherwise change the pointers.
  const std::uint8_t* p = from;
  std::uint8_t* to = into;
  bool plain = true;
  for (; plain && end - p >= 32; p += 32, to += 24) plain = decodeWideStep(p, to);
  from = p;
  into = to;
  return plain;
}

bool wideCoding() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

#else

bool dropEscapesWide(const std::uint8_t*&, const std::uint8_t*, std::uint8_t*&, const std::uint8_t*) { return true; }
std::uint8_t* encodeWide(const std::uint8_t*, std::size_t&, std::size_t, std::size_t, std::uint8_t* to) { return to; }
bool decodeWide(const std::uint8_t*&, const std::uint8_t*, std::uint8_t*&) { return true; }
bool wideCoding() { return false; }

#endif

}  // namespace

void append(ByteSpan data, Bytes& out) {
  // Encoded a block at a time on the stack: three bytes give at most eight
  // characters, and the last pair is stored as four.
  constexpr std::size_t kBlockBytes = 3 * 1024;
  // The wide step stores up to 16 bytes past what it keeps.
  std::uint8_t block[kBlockBytes / 3 * 8 + 16];
  const std::uint8_t* in = data.data();
  const std::size_t whole = data.size() / 3 * 3;
  const bool wide = wideCoding();
  // Room for the usual text (a 65th more for the escapes of a "/" in 64):
  // one copy of each block, without growing on the way.
  out.reserve(out.size() + (data.size() + 2) / 3 * 4 * 65 / 64 + 16);
  for (std::size_t at = 0; at < whole;) {
    const std::size_t stop = std::min(whole, at + kBlockBytes);
    std::uint8_t* to = block;
    // 24 bytes a step while 28 can be read; the rest three at a time.
    if (wide) to = encodeWide(in, at, stop, data.size(), to);
    for (; at < stop; at += 3) {
      const std::uint32_t v = std::uint32_t(in[at]) << 16 | std::uint32_t(in[at + 1]) << 8 | in[at + 2];
      const EscapedPair& high = kEscapedPairs[v >> 12];
      std::memcpy(to, high.text.data(), 4);
      to += high.size;
      const EscapedPair& low = kEscapedPairs[v & 0xFFF];
      std::memcpy(to, low.text.data(), 4);
      to += low.size;
    }
    out.insert(out.end(), block, to);
  }
  const std::size_t rest = data.size() - whole;
  if (rest == 0) return;
  std::uint32_t v = std::uint32_t(in[whole]) << 16;
  if (rest == 2) v |= std::uint32_t(in[whole + 1]) << 8;
  appendCharacter(kBase64Alphabet[v >> 18 & 63], out);
  appendCharacter(kBase64Alphabet[v >> 12 & 63], out);
  appendCharacter(rest == 2 ? kBase64Alphabet[v >> 6 & 63] : '=', out);
  out.push_back('=');
}

namespace {

// Decodes the characters of `text` (no escapes left; `size` of them, the
// last group included when `last`) to `to`: 32 at a time where the processor
// allows, then groups of four. The end of what was written, or nothing when
// base64Decode refuses them. Without `last` `size` is a multiple of four.
std::optional<std::uint8_t*> decodePlain(const std::uint8_t* text, std::size_t size, bool last, std::uint8_t* to,
                                         bool wide) {
  const std::uint8_t* p = text;
  const std::uint8_t* const end = text + size - (last ? 4 : 0);
  if (wide && !decodeWide(p, end, to)) return std::nullopt;
  for (; p < end; p += 4, to += 3) {
    const std::uint32_t bits = groupBits(p);
    if (bits & kBase64Outside) return std::nullopt;
    storeGroup(bits, to);
  }
  if (!last) return to;
  std::array<std::uint8_t, 4> group{};
  std::memcpy(group.data(), end, 4);
  const auto count = lastGroup(group, to);
  if (!count) return std::nullopt;
  return to + *count;
}

}  // namespace

std::optional<Decoded> decode(std::string_view text, std::size_t begin) {
  const std::size_t close = text.find('"', begin);
  if (close == std::string_view::npos) return std::nullopt;
  Decoded decoded;
  decoded.end = close;
  if (close == begin) return decoded;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data()) + begin;
  const auto* const end = reinterpret_cast<const std::uint8_t*>(text.data()) + close;
  // Every group takes at least four characters of the text; eight bytes
  // more for the last whole store of 32 characters' bytes.
  decoded.bytes.resize((close - begin) / 4 * 3 + 8);
  std::uint8_t* to = decoded.bytes.data();
  const bool wide = wideCoding();
  // The characters without the "\" of each escaped "/", a block at a time
  // (16 at a time where the processor allows), decoded whole groups at a
  // time; the rest of a group waits at the block's front for the next one.
  constexpr std::size_t kBlock = 4096;
  std::uint8_t block[kBlock + 32];
  std::size_t held = 0;
  while (true) {
    std::uint8_t* into = block + held;
    if (wide && !dropEscapesWide(p, end, into, block + kBlock)) return std::nullopt;
    for (; p < end && into < block + kBlock + 16; ++p) {
      if (*p == '\\') {
        if (end - p < 2 || p[1] != '/') return std::nullopt;
        ++p;
      }
      *into++ = *p;
    }
    held = static_cast<std::size_t>(into - block);
    const bool last = p == end;
    if (last && (held % 4 != 0 || held == 0)) return std::nullopt;
    const std::size_t whole = last ? held : held / 4 * 4;
    const auto decodedTo = decodePlain(block, whole, last, to, wide);
    if (!decodedTo) return std::nullopt;
    to = *decodedTo;
    if (last) break;
    std::memmove(block, block + whole, held - whole);
    held -= whole;
  }
  decoded.bytes.resize(static_cast<std::size_t>(to - decoded.bytes.data()));
  return decoded;
}

}  // namespace quandrel::json_base64
