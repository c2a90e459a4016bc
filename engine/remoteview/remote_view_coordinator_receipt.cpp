// The viewing side's frames: "QDD1" datagrams reassembled per peer, whole
// frames from either lane through the decode-order gate, the key-frame
// handshake, the move to the stream when datagrams get lost or stop, and
// recovery after the renderer's failures.

#include <exception>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

bool isVideoCodec(const RemoteViewFrame& frame) {
  return frame.codec == RemoteViewCodec::h264 || frame.codec == RemoteViewCodec::hevc;
}

std::int64_t codecStage(const RemoteViewFrame& frame) {
  if (frame.codec == RemoteViewCodec::hevc) return 2;
  if (frame.codec == RemoteViewCodec::h264) return 1;
  return 0;
}

}  // namespace

bool RemoteViewCoordinator::viewingLocked(const Lock&, const Uuid& peer, const Uuid& session) const {
  const auto viewing = incoming_.find(peer);
  return viewing != incoming_.end() && viewing->second.session == session;
}

// Datagrams of a peer not viewed, and datagrams the assembler refuses, are
// dropped silently; only the assembler's loss flag counts. The first
// kLossesBeforeStream - 1 loss reports of a session ask for a key frame,
// every later one for the stream.
void RemoteViewCoordinator::receiveDatagram(const Uuid& peer, const Bytes& datagram) {
  std::optional<VideoDatagramAssembler::Complete> complete;
  Uuid session;
  std::optional<WireCommand> recovery;
  bool checkLater = false;
  {
    Lock lock(mutex_);
    const auto viewing = incoming_.find(peer);
    if (viewing == incoming_.end()) return;
    session = viewing->second.session;
    auto& assembler = datagramAssemblers_[peer];
    try {
      complete = assembler.append(datagram, session, now());
    } catch (const std::exception&) {
      complete.reset();
    }
    recovery = takeDatagramLoss(lock, peer, assembler);
    checkLater = assembler.pendingCount() > 0 && incompleteChecks_.insert(peer).second;
  }
  if (checkLater) scheduleIncompleteCheck(peer, session);
  if (recovery) send(viewMessage(*recovery, session), peer);
  if (complete) receiveFrame(peer, complete->frame, complete->data, true);
}

// What the assembler's loss flag asks of the sharer, if it is set: a key
// frame for the first kLossesBeforeStream - 1 reports, the stream after.
std::optional<WireCommand> RemoteViewCoordinator::takeDatagramLoss(const Lock&, const Uuid& peer,
                                                                   VideoDatagramAssembler& assembler) {
  if (!assembler.lost()) return std::nullopt;
  assembler.clearLost();
  const bool wantsStream = ++datagramLossCounts_[peer] >= kLossesBeforeStream;
  return wantsStream ? WireCommand::viewUseTCP : WireCommand::viewKeyFrame;
}

void RemoteViewCoordinator::scheduleIncompleteCheck(const Uuid& peer, const Uuid& session) {
  after(kIncompleteFrameCheckDelay,
        [peer, session](RemoteViewCoordinator& self) { self.checkIncompleteDatagrams(peer, session); });
}

// A frame whose datagrams stopped coming (the last frame before the screen
// rested, partly lost) would otherwise expire only when the next frame's
// datagrams arrive, and the view would show the picture before it as live.
void RemoteViewCoordinator::checkIncompleteDatagrams(const Uuid& peer, const Uuid& session) {
  std::optional<WireCommand> recovery;
  bool checkLater = false;
  {
    Lock lock(mutex_);
    incompleteChecks_.erase(peer);
    if (!viewingLocked(lock, peer, session)) return;
    const auto found = datagramAssemblers_.find(peer);
    if (found == datagramAssemblers_.end()) return;
    found->second.expireStale(now());
    recovery = takeDatagramLoss(lock, peer, found->second);
    checkLater = found->second.pendingCount() > 0 && incompleteChecks_.insert(peer).second;
  }
  if (checkLater) scheduleIncompleteCheck(peer, session);
  if (recovery) send(viewMessage(*recovery, session), peer);
}

void RemoteViewCoordinator::receiveFrame(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data,
                                         bool datagram) {
  bool admitted = false;
  bool first = false;
  bool lostBefore = false;
  {
    Lock lock(mutex_);
    if (!viewingLocked(lock, peer, frame.session)) return;
    auto& order = decodeOrder_[peer];
    const bool waiting = order.needsKey;
    admitted = order.admit(frame);
    // A partial frame after a gap is drawn, but the gap may have held a
    // delta frame: the picture needs a key frame, asked for once.
    lostBefore = admitted && !waiting && order.needsKey;
    if (datagram) {
      receivedViaDatagram_.insert(peer);
    } else {
      receivedViaDatagram_.erase(peer);
    }
    if (admitted) {
      if (!datagram && (frame.isKeyFrame() || VideoDecodeOrder::isPartial(frame))) {
        // The stream delivered what the datagrams were still collecting, or
        // a partial frame between datagram frames.
        const auto assembler = datagramAssemblers_.find(peer);
        if (assembler != datagramAssemblers_.end()) {
          if (frame.isKeyFrame()) {
            assembler->second.acceptedReliableKeyFrame(frame.sequence);
          } else {
            assembler->second.acceptedReliablePartialFrame(frame.sequence);
          }
        }
      }
      const auto latest = receivedFirstFrame_.find(peer);
      first = latest == receivedFirstFrame_.end() || latest->second != frame.session;
      receivedFirstFrame_[peer] = frame.session;
      if (datagram) lastDatagramArrival_[peer] = DatagramArrival{now(), frame.sequence};
    }
  }
  if (!admitted) {
    send(viewMessage(WireCommand::viewKeyFrame, frame.session), peer);
    return;
  }
  if (lostBefore) send(viewMessage(WireCommand::viewKeyFrame, frame.session), peer);
  if (first) record(DiagnosticCode::viewFirstFrame, peer);
  if (frame.isKeyFrame() && isVideoCodec(frame)) {
    auto accepted = viewMessage(WireCommand::viewKeyFrameAccepted, frame.session);
    accepted.sequence = frame.sequence;
    send(std::move(accepted), peer);
    after(kDatagramCheckDelay, [peer, session = frame.session, sequence = frame.sequence](RemoteViewCoordinator& self) {
      self.checkDatagramsAfterKeyFrame(peer, session, sequence);
    });
  }
  mark("frame_assembled", frame.session, codecStage(frame));
  if (onFrame) onFrame(peer, frame, data);
  recordFrame(frame, peer);
}

// A datagram frame admitted after the key frame has a greater sequence (the
// decode order admits sequences in increasing order only), so the key
// frame's own arrival over datagrams never counts as one that followed it,
// however coarse the clock.
void RemoteViewCoordinator::checkDatagramsAfterKeyFrame(const Uuid& peer, const Uuid& session,
                                                        std::uint64_t sequence) {
  {
    Lock lock(mutex_);
    if (!viewingLocked(lock, peer, session) || tcpSessions_.contains(session)) return;
    const auto arrival = lastDatagramArrival_.find(peer);
    if (arrival != lastDatagramArrival_.end() && arrival->second.sequence > sequence) return;
    tcpSessions_.insert(session);
  }
  send(viewMessage(WireCommand::viewUseTCP, session), peer);
}

void RemoteViewCoordinator::decoderFailed(const Uuid& peer, const RemoteViewFrame& frame, bool codecFailure) {
  std::int64_t failures = 0;
  {
    Lock lock(mutex_);
    if (!viewingLocked(lock, peer, frame.session)) return;
    const auto order = decodeOrder_.find(peer);
    if (order != decodeOrder_.end()) order->second.needsKey = true;
    auto& count = decodeFailures_[peer];
    if (codecFailure) ++count;
    failures = count;
  }
  const bool fallback =
      codecFailure && failures >= kCodecFailuresBeforeFallback && frame.codec == RemoteViewCodec::hevc;
  send(viewMessage(fallback ? WireCommand::viewCodecFallback : WireCommand::viewKeyFrame, frame.session), peer);
}

void RemoteViewCoordinator::presented(const Uuid& peer, const RemoteViewFrame& frame) {
  {
    Lock lock(mutex_);
    if (!viewingLocked(lock, peer, frame.session)) return;
    decodeFailures_[peer] = 0;
  }
  if (!services_.latencyTracing || !services_.latencyTracing()) return;
  auto shown = viewMessage(WireCommand::viewPresented, frame.session);
  shown.sequence = frame.sequence;
  shown.videoVersion = kVideoVersion;
  send(std::move(shown), peer);
}

}  // namespace quandrel
