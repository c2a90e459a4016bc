#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quandrel {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

class Uuid;

namespace byte_order {

template <typename T>
inline void appendBigEndian(Bytes& out, T value) {
  std::array<std::uint8_t, sizeof(T)> raw;
  for (std::size_t i = 0; i < sizeof(T); ++i) raw[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
  out.insert(out.end(), raw.begin(), raw.end());
}

template <typename T>
inline std::optional<T> readBigEndian(ByteSpan data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < sizeof(T)) return std::nullopt;
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | data[offset + i]);
  return value;
}

}  // namespace byte_order

// Big-endian appends: the one place every binary format writes integers.
inline void appendU8(Bytes& out, std::uint8_t value) { out.push_back(value); }
inline void appendU16(Bytes& out, std::uint16_t value) { byte_order::appendBigEndian(out, value); }
inline void appendU32(Bytes& out, std::uint32_t value) { byte_order::appendBigEndian(out, value); }
inline void appendU64(Bytes& out, std::uint64_t value) { byte_order::appendBigEndian(out, value); }
// A double as the big-endian bits of its IEEE-754 binary64 form.
inline void appendDouble(Bytes& out, double value) { appendU64(out, std::bit_cast<std::uint64_t>(value)); }
// A UUID as its 16 raw bytes, in the order of its text form.
void appendUuid(Bytes& out, const Uuid& value);
void appendBytes(Bytes& out, ByteSpan data);

// Big-endian reads at an absolute offset; nothing when the bytes do not reach.
inline std::optional<std::uint16_t> readU16(ByteSpan data, std::size_t offset) {
  return byte_order::readBigEndian<std::uint16_t>(data, offset);
}
inline std::optional<std::uint32_t> readU32(ByteSpan data, std::size_t offset) {
  return byte_order::readBigEndian<std::uint32_t>(data, offset);
}
inline std::optional<std::uint64_t> readU64(ByteSpan data, std::size_t offset) {
  return byte_order::readBigEndian<std::uint64_t>(data, offset);
}

// Sequential big-endian reader over a borrowed span. Every read gives nothing
// (and leaves the position unchanged) when too few bytes remain.
class ByteReader {
public:
  explicit ByteReader(ByteSpan data) noexcept : data_(data) {}

  std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[offset_++];
  }
  std::optional<std::uint16_t> u16() { return next<std::uint16_t>(); }
  std::optional<std::uint32_t> u32() { return next<std::uint32_t>(); }
  std::optional<std::uint64_t> u64() { return next<std::uint64_t>(); }
  std::optional<double> float64() {
    auto bits = u64();
    if (!bits) return std::nullopt;
    return std::bit_cast<double>(*bits);
  }
  std::optional<Uuid> uuid();
  std::optional<ByteSpan> bytes(std::size_t count) {
    if (remaining() < count) return std::nullopt;
    ByteSpan slice = data_.subspan(offset_, count);
    offset_ += count;
    return slice;
  }

  std::size_t offset() const noexcept { return offset_; }
  std::size_t remaining() const noexcept { return data_.size() - offset_; }
  bool atEnd() const noexcept { return offset_ == data_.size(); }

private:
  template <typename T>
  std::optional<T> next() {
    auto value = byte_order::readBigEndian<T>(data_, offset_);
    if (value) offset_ += sizeof(T);
    return value;
  }

  ByteSpan data_;
  std::size_t offset_ = 0;
};

Bytes bytesOf(std::string_view text);
std::string_view textOf(ByteSpan data);
bool startsWith(ByteSpan data, ByteSpan prefix);

}  // namespace quandrel
