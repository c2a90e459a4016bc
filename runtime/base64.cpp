#include "runtime/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/base64_tables.h"

namespace quandrel {

namespace {

// The two characters of every 12-bit value, so a 3-byte group takes two
// lookups.
constexpr std::array<std::array<char, 2>, 4096> makePairTable() {
  std::array<std::array<char, 2>, 4096> table{};
  for (std::size_t v = 0; v < table.size(); ++v) table[v] = {kBase64Alphabet[v >> 6], kBase64Alphabet[v & 63]};
  return table;
}

constexpr auto kPairs = makePairTable();

std::uint32_t decodeAt(std::string_view text, std::size_t i, std::size_t position) {
  return kBase64Sextets[position][static_cast<unsigned char>(text[i + position])];
}

// Decodes the last group of `text`, at `i`, which may end in "=" or "==";
// the count of bytes written to `out`, or nothing when the group is refused.
std::optional<std::size_t> decodeLastGroup(std::string_view text, std::size_t i, std::uint8_t* out) {
  const std::uint32_t head = decodeAt(text, i, 0) | decodeAt(text, i, 1);
  if (head & kBase64Outside) return std::nullopt;
  if (text[i + 2] == '=' && text[i + 3] == '=') {
    out[0] = static_cast<std::uint8_t>(head >> 16);
    return 1;
  }
  const std::uint32_t three = head | decodeAt(text, i, 2);
  if (three & kBase64Outside) return std::nullopt;
  if (text[i + 3] == '=') {
    out[0] = static_cast<std::uint8_t>(three >> 16);
    out[1] = static_cast<std::uint8_t>(three >> 8);
    return 2;
  }
  const std::uint32_t v = three | decodeAt(text, i, 3);
  if (v & kBase64Outside) return std::nullopt;
  out[0] = static_cast<std::uint8_t>(v >> 16);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v);
  return 3;
}

}  // namespace

char* base64EncodeTo(ByteSpan data, char* out) {
  const std::uint8_t* in = data.data();
  const std::size_t whole = data.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3, out += 4) {
    const std::uint32_t v = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
    std::memcpy(out, kPairs[v >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
  }
  const std::size_t rest = data.size() - whole;
  if (rest == 0) return out;
  std::uint32_t v = std::uint32_t(in[whole]) << 16;
  if (rest == 2) v |= std::uint32_t(in[whole + 1]) << 8;
  out[0] = kBase64Alphabet[v >> 18 & 63];
  out[1] = kBase64Alphabet[v >> 12 & 63];
  out[2] = rest == 2 ? kBase64Alphabet[v >> 6 & 63] : '=';
  out[3] = '=';
  return out + 4;
}

std::string base64Encode(ByteSpan data) {
  std::string out(base64EncodedSize(data.size()), '\0');
  base64EncodeTo(data, out.data());
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Bytes{};
  Bytes out(text.size() / 4 * 3);
  std::uint8_t* to = out.data();
  const std::size_t last = text.size() - 4;
  const auto* from = reinterpret_cast<const std::uint8_t*>(text.data());
  std::uint32_t invalid = 0;  // checked once at the end: a refused text is rare
  for (std::size_t i = 0; i < last; i += 4, to += 3) {
    const std::uint32_t v = kBase64Sextets[0][from[i]] | kBase64Sextets[1][from[i + 1]] |
                            kBase64Sextets[2][from[i + 2]] | kBase64Sextets[3][from[i + 3]];
    invalid |= v;
    // Four bytes stored at once; the fourth is overwritten by the next
    // group (the last group always follows this loop).
    std::uint32_t bytes = v << 8;
    if constexpr (std::endian::native == std::endian::little) bytes = std::byteswap(bytes);
    std::memcpy(to, &bytes, sizeof bytes);
  }
  if (invalid & kBase64Outside) return std::nullopt;
  const auto tail = decodeLastGroup(text, last, to);
  if (!tail) return std::nullopt;
  out.resize(out.size() - 3 + *tail);
  return out;
}

}  // namespace quandrel
