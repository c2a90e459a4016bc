// The sharing side's frames: numbering, the route each frame takes (video
// datagrams, one "QDV2" record on the view lane, or JSON pieces), its
// delivery, and what a delivery's outcome does.

#include <algorithm>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/video/video_datagram.h"
#include "engine/video/video_decode_order.h"
#include "engine/wire/binary_video.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

bool isVideoCodec(RemoteViewCodec codec) { return codec == RemoteViewCodec::h264 || codec == RemoteViewCodec::hevc; }

// Delta frames of a video codec, and partial frames (those that carry a
// content rectangle): frames that the next ones build on go the way those
// go, so they keep their order, and a lost one is seen as a loss.
bool takesDatagrams(const RemoteViewFrame& header) {
  return isVideoCodec(header.resolvedCodec()) || (VideoDecodeOrder::isPartial(header) && header.contentRect);
}

}  // namespace

// On the source's thread: numbers the frame and holds the gate closed until
// its delivery ends.
void RemoteViewCoordinator::sendFrame(const Uuid& peer, const Uuid& session, CapturedRemoteFrame captured) {
  std::uint64_t sequence = 0;
  bool partial = false;
  {
    std::lock_guard lock(mutex_);
    if (!canAcceptFrameLocked(peer, session)) return;
    auto& entry = outgoing_.at(peer);
    sequence = ++entry.sequence;
    sending_[peer] = session;
    partial = partialFrameSessions_.contains(session);
    if (captured.keyFrame && isVideoCodec(captured.codec) && orderedVideoSessions_.contains(session)) {
      keyFrameAcknowledgements_[session] = sequence;
    }
    if (captured.captureUptime && services_.latencyTracing && services_.latencyTracing()) {
      auto& times = presentationTimes_[session];
      times[sequence] = PresentationTime{*captured.captureUptime, captured.displayUptime};
      if (times.size() > kPresentationTimesKept) times.erase(times.begin());
    }
  }
  OutgoingFrame frame;
  frame.peer = peer;
  try {
    frame.header = RemoteViewFrame::make(Uuid::random(), session, sequence, captured.width, captured.height,
                                         static_cast<std::int64_t>(captured.data.size()), captured.codec,
                                         captured.keyFrame, partial ? captured.contentRect : std::nullopt);
  } catch (const Error<RemoteViewError>&) {
    // Dropped; its sequence number stays used.
    finishSending(peer, session);
    std::lock_guard lock(mutex_);
    keyFrameAcknowledgements_.erase(session);
    return;
  }
  frame.data = std::move(captured.data);
  async([frame = std::move(frame)](RemoteViewCoordinator& self) mutable { self.transferFrame(std::move(frame)); });
}

bool RemoteViewCoordinator::canAcceptFrameLocked(const Uuid& peer, const Uuid& session) const {
  const auto entry = outgoing_.find(peer);
  return sharing_.contains(peer) && entry != outgoing_.end() && entry->second.session == session &&
         !sending_.contains(peer) && !keyFrameAcknowledgements_.contains(session);
}

// On the transfer queue.
void RemoteViewCoordinator::transferFrame(OutgoingFrame frame) {
  const Uuid peer = frame.peer;
  const Uuid session = frame.header.session;
  mark("frame_send_begin", session, static_cast<std::int64_t>(frame.data.size()));
  frame.sendStart = now();
  {
    std::lock_guard lock(mutex_);
    const auto entry = outgoing_.find(peer);
    if (!sharing_.contains(peer) || entry == outgoing_.end() || entry->second.session != session) {
      frame.route = Route::none;
    } else if (!binarySessions_.contains(session)) {
      frame.route = Route::messages;
    } else if (!frame.header.isKeyFrame() && takesDatagrams(frame.header) && udpPeers_.contains(peer) &&
               !tcpSessions_.contains(session)) {
      frame.route = Route::datagrams;
    } else {
      frame.route = Route::record;
    }
  }
  if (frame.route == Route::none) {
    finishSending(peer, session);
    return;
  }
  // Shared by the delivery's sender and completion: a frame is held once.
  auto shared = std::make_shared<OutgoingFrame>(std::move(frame));
  auto delivery = makeDelivery(shared);
  if (!delivery) {
    frameSent(*shared, false);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    const auto entry = outgoing_.find(peer);
    if (sharing_.contains(peer) && entry != outgoing_.end() && entry->second.session == session) {
      frameDeliveries_[session] = delivery;
    } else {
      delivery->cancel();
      return;
    }
  }
  delivery->start();
}

// The delivery of `frame` on its route; null when its record cannot be made.
std::shared_ptr<RemoteFrameDelivery> RemoteViewCoordinator::makeDelivery(
    const std::shared_ptr<OutgoingFrame>& shared) {
  std::weak_ptr<RemoteViewCoordinator> weak = weak_from_this();
  auto& frame = *shared;
  const Uuid peer = frame.peer;
  const Uuid session = frame.header.session;
  auto isCurrent = [weak, peer, session] {
    auto self = live(weak);
    return self && self->isOutgoing(peer, session);
  };
  auto items = std::make_shared<std::vector<Bytes>>();
  if (frame.route == Route::datagrams) {
    try {
      *items = VideoDatagram::fragments(frame.header, frame.data);
    } catch (const Error<RemoteViewError>&) {
      frame.route = Route::record;
    }
  }
  if (frame.route == Route::record) {
    try {
      items->push_back(BinaryVideo::encode(frame.header, frame.data));
    } catch (const Error<RemoteViewError>&) {
      return nullptr;
    }
  }
  // The encoded copies replace the frame's own bytes.
  if (frame.route != Route::messages) frame.data = Bytes();
  auto completion = [weak, shared](bool ok) {
    if (auto self = live(weak)) self->frameSent(*shared, ok);
  };
  if (frame.route == Route::messages) {
    const auto chunks = (static_cast<std::int64_t>(frame.data.size()) + kChunkBytes - 1) / kChunkBytes;
    auto send = [weak, isCurrent, shared, chunks](std::int64_t index, RemoteFrameDelivery::Done done) {
      auto self = live(weak);
      if (!self) return done(false);
      self->transport_->send(pieceMessage(*shared, index, chunks), shared->peer, isCurrent, std::move(done));
    };
    return RemoteFrameDelivery::make(queue(), scheduler(), chunks + 2, 1, RemoteFrameDelivery::kMessageTimeout,
                                     isCurrent, std::move(send), std::move(completion));
  }
  const bool datagrams = frame.route == Route::datagrams;
  auto send = [weak, isCurrent, items, peer, datagrams](std::int64_t index, RemoteFrameDelivery::Done done) {
    auto self = live(weak);
    if (!self) return done(false);
    auto& lane = datagrams ? *self->datagramTransport_ : *self->transport_;
    lane.sendBinary((*items)[static_cast<std::size_t>(index)], peer, isCurrent, std::move(done));
  };
  const auto count = static_cast<std::int64_t>(items->size());
  return datagrams ? RemoteFrameDelivery::make(queue(), scheduler(), count, RemoteFrameDelivery::kDatagramBatch,
                                               RemoteFrameDelivery::kDatagramBatchTimeout, isCurrent, std::move(send),
                                               std::move(completion))
                   : RemoteFrameDelivery::make(queue(), scheduler(), count, 1, RemoteFrameDelivery::kRecordTimeout,
                                               isCurrent, std::move(send), std::move(completion));
}

// Piece `index` of a frame sent as JSON: the start, `chunks` chunks of at
// most 40000 bytes, the commit.
WireMessage RemoteViewCoordinator::pieceMessage(const OutgoingFrame& frame, std::int64_t index, std::int64_t chunks) {
  const Uuid& session = frame.header.session;
  if (index == 0) {
    auto start = viewMessage(WireCommand::viewFrameStart, session);
    start.transfer = frame.header.id;
    start.viewFrame = frame.header;
    return start;
  }
  if (index > chunks) {
    auto commit = viewMessage(WireCommand::viewFrameCommit, session);
    commit.transfer = frame.header.id;
    return commit;
  }
  const auto offset = static_cast<std::size_t>((index - 1) * kChunkBytes);
  const auto end = std::min(frame.data.size(), offset + static_cast<std::size_t>(kChunkBytes));
  auto chunk = viewMessage(WireCommand::viewFrameChunk, session);
  chunk.transfer = frame.header.id;
  chunk.offset = offset;
  chunk.data = Bytes(frame.data.begin() + static_cast<std::ptrdiff_t>(offset),
                     frame.data.begin() + static_cast<std::ptrdiff_t>(end));
  return chunk;
}

// On the transfer queue, once per frame.
void RemoteViewCoordinator::frameSent(const OutgoingFrame& frame, bool ok) {
  const Uuid& peer = frame.peer;
  const Uuid session = frame.header.session;
  if (isOutgoing(peer, session)) {
    if (frame.route == Route::messages) {
      mark("frame_send_end", session);
      if (!ok) {
        finishSending(peer, session);
        stopView(peer, session);
        return;
      }
    } else {
      const bool keyVideo = frame.header.isKeyFrame() && isVideoCodec(frame.header.resolvedCodec());
      if (ok && keyVideo) {
        const auto sequence = frame.header.sequence;
        after(kKeyFrameCheckDelay, [peer, session, sequence](RemoteViewCoordinator& self) {
          self.checkKeyFrame(peer, session, sequence);
        });
      }
      mark(frame.route == Route::datagrams ? "udp_frame_sent" : "binary_frame_sent", session);
      if (services_.measure) services_.measure("frame_send", (now() - frame.sendStart) * 1000);
      if (!ok) moveToStream(peer, session, std::nullopt);
    }
  }
  finishSending(peer, session);
}

// The key frame sent as `sequence` was not acknowledged in time: the session
// moves to the view lane and gets a new key frame there.
void RemoteViewCoordinator::checkKeyFrame(const Uuid& peer, const Uuid& session, std::uint64_t sequence) {
  moveToStream(peer, session, sequence);
}

// Moves the session's frames to the view lane and asks for a key frame,
// when the session is still current and, with `awaited`, that key frame
// still awaits its acknowledgement.
void RemoteViewCoordinator::moveToStream(const Uuid& peer, const Uuid& session, std::optional<std::uint64_t> awaited) {
  RemoteViewSource source;
  {
    std::lock_guard lock(mutex_);
    const auto entry = outgoing_.find(peer);
    if (entry == outgoing_.end() || entry->second.session != session) return;
    const auto waiting = keyFrameAcknowledgements_.find(session);
    if (awaited && (waiting == keyFrameAcknowledgements_.end() || waiting->second != *awaited)) return;
    if (waiting != keyFrameAcknowledgements_.end()) keyFrameAcknowledgements_.erase(waiting);
    tcpSessions_.insert(session);
    source = entry->second.source;
  }
  if (source) source->requestKeyFrame();
}

void RemoteViewCoordinator::finishSending(const Uuid& peer, const Uuid& session) {
  std::lock_guard lock(mutex_);
  frameDeliveries_.erase(session);
  const auto inFlight = sending_.find(peer);
  if (inFlight != sending_.end() && inFlight->second == session) sending_.erase(inFlight);
}

}  // namespace quandrel
