#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/remote_view_frame.h"
#include "runtime/bytes.h"

namespace quandrel {

// The self-describing binary record ("QDV2") of one remote view frame: the
// frame header followed by the encoded image bytes. It travels as one binary
// message on a view stream or cut into datagram pieces.
//
// Layout, integers big-endian: magic (4), session (16 raw UUID bytes), frame
// id (16), sequence (8), width (2), height (2), codec byte (0 jpeg, 1 h264,
// 2 hevc), flags byte (bit 0 key frame, bit 1 content rectangle present),
// payload length (4), with flag bit 1 the content rectangle as four binary64
// values x, y, width, height (32), then the payload. The header is 54 bytes,
// or 86 with the rectangle.
//
// Stateless; callable from any thread. Failures throw
// Error<RemoteViewError>; nothing is logged.
struct BinaryVideo {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'D', 'V', '2'};

  static constexpr std::size_t kHeaderBytes = 54;
  static constexpr std::size_t kContentRectBytes = 32;
  static constexpr std::size_t kMaximumBytes =
      kHeaderBytes + kContentRectBytes + static_cast<std::size_t>(RemoteViewFrame::maximumBytes);

  struct Decoded {
    RemoteViewFrame frame;
    Bytes data;  // the payload, a buffer of its own

    friend bool operator==(const Decoded&, const Decoded&) = default;
  };

  // The record of `frame` with `data` as payload. An absent codec is written
  // as jpeg and an absent key-frame flag as a key frame. Throws invalidFrame
  // when `byteCount` differs from the payload size or the header breaks the
  // frame limits (RemoteViewFrame::validate): a header built memberwise is
  // refused, never cut down to the field widths of the record.
  static Bytes encode(const RemoteViewFrame& frame, ByteSpan data);

  // The frame and its payload. Throws invalidFrame for a record outside
  // 54...kMaximumBytes, a wrong magic, a codec byte above 2, a flags byte
  // above 3 or a length that does not match the record exactly; the header
  // is then built through RemoteViewFrame::make, whose error is passed on.
  static Decoded decode(ByteSpan record);
};

}  // namespace quandrel
