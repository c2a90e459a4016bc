#pragma once

#include <array>
#include <cstdint>

namespace quandrel {

// The standard Base64 alphabet and the table its fast readers share.
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// For each position in a group of four characters, each character's bits
// shifted into place in the group's 24 bits; a character outside the alphabet
// ("=" included) sets kBase64Outside, above them, so one test checks all four.
inline constexpr std::uint32_t kBase64Outside = 0x01000000;

constexpr std::array<std::uint32_t, 256> makeBase64Sextets(unsigned shift) {
  std::array<std::uint32_t, 256> table{};
  for (auto& v : table) v = kBase64Outside;
  for (std::uint32_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = i << shift;
  return table;
}

inline constexpr std::array<std::array<std::uint32_t, 256>, 4> kBase64Sextets{
    makeBase64Sextets(18), makeBase64Sextets(12), makeBase64Sextets(6), makeBase64Sextets(0)};

}  // namespace quandrel
