#include "runtime/bytes.h"

#include <cstring>

#include "runtime/uuid.h"

namespace quandrel {

void appendUuid(Bytes& out, const Uuid& value) {
  const auto& raw = value.bytes();
  out.insert(out.end(), raw.begin(), raw.end());
}

void appendBytes(Bytes& out, ByteSpan data) { out.insert(out.end(), data.begin(), data.end()); }

std::optional<Uuid> ByteReader::uuid() {
  auto raw = bytes(16);
  if (!raw) return std::nullopt;
  return Uuid::fromBytes(*raw);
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
