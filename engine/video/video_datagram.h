#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/remote_view_frame.h"
#include "engine/wire/binary_video.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// The "QDD1" video datagram: one piece of a frame's "QDV2" record, for the
// unreliable video lane. Big-endian layout: magic (4), session UUID (16),
// frame sequence (8), record length `total` (4), payload offset (4), then
// 1 to kPayloadBytes record bytes. Every payload but the last of a frame is
// exactly kPayloadBytes long, and offsets are multiples of it.
struct VideoDatagram {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'D', 'D', '1'};
  static constexpr std::size_t kHeaderBytes = 36;
  static constexpr std::size_t kPayloadBytes = 1084;
  static constexpr std::size_t kMaximumBytes = kHeaderBytes + kPayloadBytes;
  static constexpr std::uint32_t kMinimumTotal = BinaryVideo::kHeaderBytes;
  static constexpr std::uint32_t kMaximumTotal =
      BinaryVideo::kHeaderBytes + static_cast<std::uint32_t>(RemoteViewFrame::maximumBytes) +
      BinaryVideo::kContentRectBytes;

  // The frame's record cut into datagrams, in payload order. Throws what
  // BinaryVideo::encode throws (Error<RemoteViewError>); nothing is cut then.
  static std::vector<Bytes> fragments(const RemoteViewFrame& frame, ByteSpan data);
};

// Collects the datagrams of one peer's frames and hands back each complete
// frame. Nothing is retransmitted: at most two frames are collected at a
// time, none for longer than kMaximumAge, and a frame given up (or a gap in
// the frames handed back) sets `lost`, which the owner reads after every
// call and clears. A plain value without locks; its owner serialises calls.
class VideoDatagramAssembler {
public:
  static constexpr double kMaximumAge = 0.05;  // seconds
  static constexpr std::size_t kMaximumPending = 2;

  struct Complete {
    RemoteViewFrame frame;
    Bytes data;
  };

  // Takes one datagram of `session`, received at uptime `now` (seconds).
  // Result: the complete frame it finished, or nothing yet. Throws
  // Error<RemoteViewError>: invalidSequence for another session's datagram
  // or a record naming another session or sequence, invalidFrame for every
  // other refusal; the errors of BinaryVideo::decode pass through. A
  // datagram refused by its own fields changes nothing; a refusal once the
  // datagram was taken in keeps the expiries done for it.
  std::optional<Complete> append(ByteSpan datagram, const Uuid& session, double now);

  // Gives up the frames collected for longer than kMaximumAge at uptime
  // `now`, setting `lost`, as the next datagram would: for an owner whose
  // datagrams stopped in the middle of a frame.
  void expireStale(double now);

  // A key frame of `sequence` came over the reliable lane and was admitted:
  // its datagrams and older ones are no longer wanted.
  void acceptedReliableKeyFrame(std::uint64_t sequence);
  // A partial frame of `sequence` came over the reliable lane and was
  // admitted: it takes its place in the sequence, so the datagram frame
  // right after it follows without a gap, and datagrams of older frames are
  // no longer wanted. A gap before it is no loss here: the decode order
  // sees it.
  void acceptedReliablePartialFrame(std::uint64_t sequence);

  std::uint64_t lastSequence() const { return lastSequence_; }
  bool lost() const { return lost_; }
  void clearLost() { lost_ = false; }
  std::size_t pendingCount() const { return pending_.size(); }
  bool isPending(std::uint64_t sequence) const { return pending_.contains(sequence); }

private:
  struct Pending {
    std::size_t count = 0;  // the record's total length
    double start = 0;       // uptime of its first datagram
    std::map<std::size_t, Bytes> fragments;
    std::size_t received = 0;
  };

  void expire(std::uint64_t sequence, double now);
  std::optional<Complete> finish(std::uint64_t sequence, const Uuid& session);
  void dropThrough(std::uint64_t sequence);

  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t lastSequence_ = 0;
  bool lost_ = false;
};

}  // namespace quandrel
