#include "engine/wire/binary_paste_piece.h"

#include <algorithm>

#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

constexpr std::uint8_t kTotalKnown = 1;

}  // namespace

std::optional<Bytes> BinaryPastePiece::encode(const Uuid& transfer, const Uuid& entry, std::uint64_t offset,
                                              ByteSpan data, std::optional<std::uint64_t> totalBytes) {
  if (data.empty() || data.size() > kMaximumData) return std::nullopt;
  Bytes record;
  record.reserve(kHeaderBytes + data.size());
  record.insert(record.end(), magic.begin(), magic.end());
  appendUuid(record, transfer);
  appendUuid(record, entry);
  appendU64(record, offset);
  record.push_back(totalBytes ? kTotalKnown : 0);
  appendU64(record, totalBytes.value_or(0));
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

std::optional<WireMessage> BinaryPastePiece::decode(ByteSpan record) {
  if (record.size() <= kHeaderBytes || record.size() > kMaximumBytes || !startsWith(record, magic)) return std::nullopt;
  ByteReader reader(record.subspan(magic.size()));
  const auto transfer = reader.uuid();
  const auto entry = reader.uuid();
  const auto offset = reader.u64();
  const auto flags = reader.u8();
  const auto total = reader.u64();
  if (!transfer || !entry || !offset || !flags || !total || *flags > kTotalKnown) return std::nullopt;
  if (*flags == 0 && *total != 0) return std::nullopt;
  WireMessage message(WireCommand::pasteChunk);
  message.transfer = *transfer;
  message.entry = *entry;
  message.offset = *offset;
  if (*flags == kTotalKnown) message.fileTotalBytes = *total;
  const auto data = record.subspan(kHeaderBytes);
  message.data = Bytes(data.begin(), data.end());
  return message;
}

}  // namespace quandrel
