#include "runtime/bytes.h"

#include <bit>
#include <cstring>

#include "runtime/uuid.h"

namespace quandrel {

void appendU8(Bytes& out, std::uint8_t value) { out.push_back(value); }

void appendU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void appendU32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendU64(Bytes& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendDouble(Bytes& out, double value) { appendU64(out, std::bit_cast<std::uint64_t>(value)); }

void appendUuid(Bytes& out, const Uuid& value) {
  const auto& raw = value.bytes();
  out.insert(out.end(), raw.begin(), raw.end());
}

void appendBytes(Bytes& out, ByteSpan data) { out.insert(out.end(), data.begin(), data.end()); }

namespace {

template <typename T>
std::optional<T> readBigEndian(ByteSpan data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < sizeof(T)) return std::nullopt;
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | data[offset + i]);
  return value;
}

}  // namespace

std::optional<std::uint16_t> readU16(ByteSpan data, std::size_t offset) {
  return readBigEndian<std::uint16_t>(data, offset);
}
std::optional<std::uint32_t> readU32(ByteSpan data, std::size_t offset) {
  return readBigEndian<std::uint32_t>(data, offset);
}
std::optional<std::uint64_t> readU64(ByteSpan data, std::size_t offset) {
  return readBigEndian<std::uint64_t>(data, offset);
}

std::optional<std::uint8_t> ByteReader::u8() {
  if (remaining() < 1) return std::nullopt;
  return data_[offset_++];
}

std::optional<std::uint16_t> ByteReader::u16() {
  auto value = readU16(data_, offset_);
  if (value) offset_ += 2;
  return value;
}

std::optional<std::uint32_t> ByteReader::u32() {
  auto value = readU32(data_, offset_);
  if (value) offset_ += 4;
  return value;
}

std::optional<std::uint64_t> ByteReader::u64() {
  auto value = readU64(data_, offset_);
  if (value) offset_ += 8;
  return value;
}

std::optional<double> ByteReader::float64() {
  auto bits = u64();
  if (!bits) return std::nullopt;
  return std::bit_cast<double>(*bits);
}

std::optional<Uuid> ByteReader::uuid() {
  auto raw = bytes(16);
  if (!raw) return std::nullopt;
  return Uuid::fromBytes(*raw);
}

std::optional<ByteSpan> ByteReader::bytes(std::size_t count) {
  if (remaining() < count) return std::nullopt;
  ByteSpan slice = data_.subspan(offset_, count);
  offset_ += count;
  return slice;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string_view textOf(ByteSpan data) {
  return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

bool startsWith(ByteSpan data, ByteSpan prefix) {
  if (prefix.empty()) return true;
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace quandrel
