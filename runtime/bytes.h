#pragma once

#include <array>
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

// Big-endian appends: the one place every binary format writes integers.
void appendU8(Bytes& out, std::uint8_t value);
void appendU16(Bytes& out, std::uint16_t value);
void appendU32(Bytes& out, std::uint32_t value);
void appendU64(Bytes& out, std::uint64_t value);
// A double as the big-endian bits of its IEEE-754 binary64 form.
void appendDouble(Bytes& out, double value);
// A UUID as its 16 raw bytes, in the order of its text form.
void appendUuid(Bytes& out, const Uuid& value);
void appendBytes(Bytes& out, ByteSpan data);

// Big-endian reads at an absolute offset; nothing when the bytes do not reach.
std::optional<std::uint16_t> readU16(ByteSpan data, std::size_t offset);
std::optional<std::uint32_t> readU32(ByteSpan data, std::size_t offset);
std::optional<std::uint64_t> readU64(ByteSpan data, std::size_t offset);

// Sequential big-endian reader over a borrowed span. Every read gives nothing
// (and leaves the position unchanged) when too few bytes remain.
class ByteReader {
public:
  explicit ByteReader(ByteSpan data) noexcept : data_(data) {}

  std::optional<std::uint8_t> u8();
  std::optional<std::uint16_t> u16();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  std::optional<double> float64();
  std::optional<Uuid> uuid();
  std::optional<ByteSpan> bytes(std::size_t count);

  std::size_t offset() const noexcept { return offset_; }
  std::size_t remaining() const noexcept { return data_.size() - offset_; }
  bool atEnd() const noexcept { return offset_ == data_.size(); }

private:
  ByteSpan data_;
  std::size_t offset_ = 0;
};

Bytes bytesOf(std::string_view text);
std::string_view textOf(ByteSpan data);
bool startsWith(ByteSpan data, ByteSpan prefix);

}  // namespace quandrel
