#include "runtime/uuid.h"

#include <openssl/rand.h>

#include <cstring>

namespace quandrel {

namespace {

constexpr std::size_t kTextLength = 36;

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Uuid Uuid::random() {
  Raw raw;
  RAND_bytes(raw.data(), raw.size());
  raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0F) | 0x40);  // version 4
  raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(raw);
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
  if (text.size() != kTextLength) return std::nullopt;
  Raw raw{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < kTextLength;) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = hexValue(text[i]);
    int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0 || isHyphenPosition(i + 1)) return std::nullopt;
    raw[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return Uuid(raw);
}

std::optional<Uuid> Uuid::fromBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 16) return std::nullopt;
  Raw raw;
  std::memcpy(raw.data(), bytes.data(), raw.size());
  return Uuid(raw);
}

std::string Uuid::toString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(kTextLength);
  for (std::size_t i = 0; i < raw_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[raw_[i] >> 4]);
    text.push_back(kDigits[raw_[i] & 0x0F]);
  }
  return text;
}

bool Uuid::isNil() const noexcept {
  for (auto b : raw_)
    if (b != 0) return false;
  return true;
}

}  // namespace quandrel

std::size_t std::hash<quandrel::Uuid>::operator()(const quandrel::Uuid& id) const noexcept {
  std::uint64_t a, b;
  std::memcpy(&a, id.bytes().data(), 8);
  std::memcpy(&b, id.bytes().data() + 8, 8);
  return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
