#include "core/frame_decoder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "runtime/error.h"

namespace quandrel {

namespace {

// The length field for a payload of `size` bytes under `limit`.
std::uint32_t frameLength(std::uint64_t size, std::int64_t limit) {
  if (size == 0) fail(FrameError::empty);
  // A payload the 32-bit length field cannot describe is oversized whatever
  // the limit says.
  if (limit < 0 || size > static_cast<std::uint64_t>(limit) || size > std::numeric_limits<std::uint32_t>::max())
    fail(FrameError::oversized);
  return static_cast<std::uint32_t>(size);
}

}  // namespace

Bytes FrameDecoder::encodeHeader(std::size_t payloadSize, std::int64_t limit) {
  const std::uint32_t length = frameLength(payloadSize, limit);
  Bytes header;
  header.reserve(4);
  appendU32(header, length);
  return header;
}

Bytes FrameDecoder::encode(ByteSpan payload, std::int64_t limit) {
  const std::uint32_t length = frameLength(payload.size(), limit);
  Bytes frame;
  frame.reserve(4 + payload.size());
  appendU32(frame, length);
  appendBytes(frame, payload);
  return frame;
}

std::vector<Bytes> FrameDecoder::append(ByteSpan data) {
  std::vector<Bytes> completed;
  while (!data.empty()) {
    if (!expected_) {
      const std::size_t take = std::min(data.size(), 4 - headerCount_);
      std::copy_n(data.begin(), take, header_ + headerCount_);
      headerCount_ += take;
      data = data.subspan(take);
      if (headerCount_ < 4) break;
      const std::int64_t length = (std::int64_t{header_[0]} << 24) | (std::int64_t{header_[1]} << 16) |
                                  (std::int64_t{header_[2]} << 8) | std::int64_t{header_[3]};
      if (length == 0) {
        reset();
        fail(FrameError::empty);
      }
      if (length > limit_) {
        reset();
        fail(FrameError::oversized);
      }
      expected_ = length;
      headerCount_ = 0;
      // Reserving the whole payload keeps every byte to one copy. The
      // reservation is bounded by the limit the owner chose for this stream,
      // which is what the decoder must be able to hold anyway, and pages of an
      // untouched reservation are committed only as bytes arrive.
      payload_.reserve(static_cast<std::size_t>(length));
    }
    const std::size_t missing = static_cast<std::size_t>(*expected_) - payload_.size();
    const std::size_t take = std::min(data.size(), missing);
    payload_.insert(payload_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    data = data.subspan(take);
    if (take == missing) {
      // The buffer moves into the result: no second copy of the payload.
      completed.push_back(std::exchange(payload_, Bytes{}));
      expected_.reset();
    }
  }
  return completed;
}

std::size_t FrameDecoder::missing() const noexcept {
  return expected_ ? static_cast<std::size_t>(*expected_) - payload_.size() : 0;
}

Bytes FrameDecoder::takePayload() noexcept {
  takenSize_ = payload_.size();
  return std::exchange(payload_, Bytes{});
}

std::optional<Bytes> FrameDecoder::givePayload(Bytes payload) {
  if (!expected_ || payload.size() > static_cast<std::size_t>(*expected_) || payload.size() < takenSize_) {
    reset();
    fail(FrameError::oversized);
  }
  payload_ = std::move(payload);
  if (payload_.size() < static_cast<std::size_t>(*expected_)) return std::nullopt;
  expected_.reset();
  takenSize_ = 0;
  return std::exchange(payload_, Bytes{});
}

void FrameDecoder::reset() noexcept {
  headerCount_ = 0;
  payload_ = Bytes{};
  expected_.reset();
  takenSize_ = 0;
}

}  // namespace quandrel
