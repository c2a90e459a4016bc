#include "engine/video/video_datagram.h"

#include <algorithm>
#include <cmath>

#include "core/remote_view_error.h"
#include "runtime/error.h"

namespace quandrel {

std::vector<Bytes> VideoDatagram::fragments(const RemoteViewFrame& frame, ByteSpan data) {
  const Bytes record = BinaryVideo::encode(frame, data);
  const auto total = static_cast<std::uint32_t>(record.size());
  std::vector<Bytes> datagrams;
  datagrams.reserve((record.size() + kPayloadBytes - 1) / kPayloadBytes);
  for (std::size_t offset = 0; offset < record.size(); offset += kPayloadBytes) {
    const std::size_t length = std::min(kPayloadBytes, record.size() - offset);
    Bytes datagram;
    datagram.reserve(kHeaderBytes + length);
    appendBytes(datagram, magic);
    appendUuid(datagram, frame.session);
    appendU64(datagram, frame.sequence);
    appendU32(datagram, total);
    appendU32(datagram, static_cast<std::uint32_t>(offset));
    appendBytes(datagram, ByteSpan(record).subspan(offset, length));
    datagrams.push_back(std::move(datagram));
  }
  return datagrams;
}

std::optional<VideoDatagramAssembler::Complete> VideoDatagramAssembler::append(ByteSpan datagram,
                                                                               const Uuid& session, double now) {
  if (!std::isfinite(now)) fail(RemoteViewError::invalidFrame);
  if (datagram.size() <= VideoDatagram::kHeaderBytes || datagram.size() > VideoDatagram::kMaximumBytes) {
    fail(RemoteViewError::invalidFrame);
  }
  if (!std::equal(VideoDatagram::magic.begin(), VideoDatagram::magic.end(), datagram.begin())) {
    fail(RemoteViewError::invalidFrame);
  }
  const auto& sessionBytes = session.bytes();
  if (!std::equal(sessionBytes.begin(), sessionBytes.end(), datagram.begin() + 4)) {
    fail(RemoteViewError::invalidSequence);
  }
  const std::uint64_t sequence = *readU64(datagram, 20);
  const std::size_t total = *readU32(datagram, 28);
  const std::size_t offset = *readU32(datagram, 32);
  const std::size_t length = datagram.size() - VideoDatagram::kHeaderBytes;
  if (sequence <= lastSequence_) fail(RemoteViewError::invalidFrame);
  if (total < VideoDatagram::kMinimumTotal || total > VideoDatagram::kMaximumTotal) {
    fail(RemoteViewError::invalidFrame);
  }
  if (offset % VideoDatagram::kPayloadBytes != 0 || offset + length > total) fail(RemoteViewError::invalidFrame);
  if (length != std::min(VideoDatagram::kPayloadBytes, total - offset)) fail(RemoteViewError::invalidFrame);

  expire(sequence, now);
  auto found = pending_.find(sequence);
  if (found == pending_.end()) {
    found = pending_.emplace(sequence, Pending{.count = total, .start = now}).first;
  } else if (found->second.count != total) {
    fail(RemoteViewError::invalidFrame);
  }
  Pending& frame = found->second;
  if (!frame.fragments.contains(offset)) {
    frame.fragments.emplace(offset, Bytes(datagram.begin() + VideoDatagram::kHeaderBytes, datagram.end()));
    frame.received += length;
  }
  if (frame.received != frame.count) return std::nullopt;
  return finish(sequence, session);
}

// Gives up frames older than the age limit (this datagram's own included),
// then, for a new frame, the oldest one when two are already collected.
void VideoDatagramAssembler::expire(std::uint64_t sequence, double now) {
  expireStale(now);
  if (!pending_.empty() && !pending_.contains(sequence) && pending_.size() >= kMaximumPending) {
    pending_.erase(pending_.begin());
    lost_ = true;
  }
}

void VideoDatagramAssembler::expireStale(double now) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now - it->second.start > kMaximumAge) {
      it = pending_.erase(it);
      lost_ = true;
    } else {
      ++it;
    }
  }
}

std::optional<VideoDatagramAssembler::Complete> VideoDatagramAssembler::finish(std::uint64_t sequence,
                                                                               const Uuid& session) {
  const Pending& frame = pending_.at(sequence);
  Bytes record;
  record.reserve(frame.count);
  for (std::size_t offset = 0; offset < frame.count; offset += VideoDatagram::kPayloadBytes) {
    auto piece = frame.fragments.find(offset);
    if (piece == frame.fragments.end()) fail(RemoteViewError::invalidFrame);
    record.insert(record.end(), piece->second.begin(), piece->second.end());
  }
  BinaryVideo::Decoded decoded = BinaryVideo::decode(record);
  if (decoded.frame.session != session || decoded.frame.sequence != sequence) fail(RemoteViewError::invalidSequence);
  if (lastSequence_ != 0 && sequence != lastSequence_ + 1) lost_ = true;
  lastSequence_ = sequence;
  dropThrough(sequence);
  return Complete{std::move(decoded.frame), std::move(decoded.data)};
}

void VideoDatagramAssembler::acceptedReliableKeyFrame(std::uint64_t sequence) {
  if (sequence <= lastSequence_) return;
  lastSequence_ = sequence;
  dropThrough(sequence);
  lost_ = false;
}

void VideoDatagramAssembler::acceptedReliablePartialFrame(std::uint64_t sequence) {
  if (sequence <= lastSequence_) return;
  lastSequence_ = sequence;
  dropThrough(sequence);
}

void VideoDatagramAssembler::dropThrough(std::uint64_t sequence) {
  pending_.erase(pending_.begin(), pending_.upper_bound(sequence));
}

}  // namespace quandrel
