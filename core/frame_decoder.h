#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/bytes.h"

namespace quandrel {

// Why a frame could not be encoded or a length prefix was refused.
enum class FrameError {
  empty,      // a payload of length 0
  oversized,  // a payload longer than the limit
};

// Length-prefixed framing of a byte stream: every frame is a 4-byte
// big-endian payload length (1 to the limit) followed by the payload, with
// nothing between frames.
//
// A decoder accepts the received stream in pieces of any size, cut anywhere,
// and hands back each payload as soon as its last byte arrives. One decoder
// belongs to one connection and is mutated only by its owner. A stream that
// ends mid-frame leaves the partial bytes here; they go with the decoder.
class FrameDecoder {
public:
  // The standard payload limit of control and input streams.
  static constexpr std::int64_t maximumPayload = 65536;

  // A decoder that accepts payloads of 1 to `limit` bytes. Limits above
  // 4294967295 behave as 4294967295: the length field has 32 bits.
  explicit FrameDecoder(std::int64_t limit) noexcept : limit_(limit) {}

  // One frame: the payload's length as 4 big-endian bytes, then the payload.
  // Throws Error<FrameError>: `empty` for an empty payload, `oversized` for
  // one longer than `limit` (a payload of exactly `limit` bytes is accepted).
  static Bytes encode(ByteSpan payload, std::int64_t limit);
  // Only the 4-byte length prefix of a payload of `payloadSize` bytes, under
  // the same rules; the payload follows it on the stream unchanged (so a large
  // payload need not be copied into a frame).
  static Bytes encodeHeader(std::size_t payloadSize, std::int64_t limit);

  // Feeds the next received bytes; returns the payloads they complete, in
  // stream order (possibly none). A length prefix of 0 throws
  // Error<FrameError>{empty}, one above the limit Error<FrameError>{oversized};
  // either way the decoder is first reset to its initial state, the rest of
  // `data` is not examined and payloads completed earlier in the same call are
  // discarded with the call. The owner treats either error as fatal for the
  // stream.
  std::vector<Bytes> append(ByteSpan data);

  std::int64_t limit() const noexcept { return limit_; }

  // Filling a payload in place, for a reader that can put stream bytes
  // straight into it instead of handing them to `append`: while a payload is
  // being collected, `missing` is the count of its bytes still to come (0
  // while a length prefix is read). `takePayload` hands over the payload's
  // buffer with the bytes so far; the reader appends at most `missing` bytes
  // of the stream to it and gives it back with `givePayload`, which returns
  // the payload when that completed it. Until the buffer is given back the
  // decoder is not used otherwise. A buffer given back longer than the
  // payload, or shorter than it was taken, throws Error<FrameError>{oversized}
  // (and resets the decoder, as `append` does).
  std::size_t missing() const noexcept;
  Bytes takePayload() noexcept;
  std::optional<Bytes> givePayload(Bytes payload);

private:
  void reset() noexcept;

  // The length prefix collected so far (0 to 3 bytes between calls).
  std::uint8_t header_[4] = {};
  std::size_t headerCount_ = 0;
  // The current payload's bytes so far; empty while a prefix is being read.
  Bytes payload_;
  // Length of the payload being collected, in 1...limit_; absent while a
  // prefix is being read.
  std::optional<std::int64_t> expected_;
  std::int64_t limit_;
  // The size of the payload when takePayload handed it over.
  std::size_t takenSize_ = 0;
};

}  // namespace quandrel
