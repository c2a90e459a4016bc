#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/wire/wire_message.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// The binary form ("QDP1") of a "pasteChunk" on the file lane: one piece of a
// file's content as it is, without the JSON form's Base64 (a third more
// bytes, and a pass over every byte on both sides). Only a pasting side that
// asked for version 3 of the paste exchange gets pieces in this form, so a
// peer of an earlier version never sees one.
//
// Layout, integers big-endian:
//   "QDP1"          4 bytes
//   transfer        16 bytes (the UUID's raw bytes)
//   entry           16 bytes
//   offset          8 bytes
//   flags           1 byte: bit 0 set when the selection's total follows
//                   as known (the other bits are 0)
//   total           8 bytes (0 when not known)
//   data            1 to 65536 bytes
//
// Carried WireMessage fields: kind ("pasteChunk"), transfer, entry, offset,
// data and fileTotalBytes; a decoded message has version 1 and no epoch (the
// lane's connection says which it came on). Stateless; callable from any thread.
struct BinaryPastePiece {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'D', 'P', '1'};
  static constexpr std::size_t kHeaderBytes = 53;
  static constexpr std::size_t kMaximumData = 65536;
  static constexpr std::size_t kMaximumBytes = kHeaderBytes + kMaximumData;

  // The record of one piece; nothing for data of 0 or over 65536 bytes.
  static std::optional<Bytes> encode(const Uuid& transfer, const Uuid& entry, std::uint64_t offset, ByteSpan data,
                                     std::optional<std::uint64_t> totalBytes);
  // The "pasteChunk" a record stands for; nothing for anything that is not
  // exactly such a record (another magic, a short or long record, no data,
  // flags other than 0 or 1, a total without its flag).
  static std::optional<WireMessage> decode(ByteSpan record);
};

}  // namespace quandrel
