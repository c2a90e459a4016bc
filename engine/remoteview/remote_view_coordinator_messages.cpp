// View messages as they arrive on the view lane, in both roles, and the
// sharing side's grants.

#include <algorithm>
#include <utility>

#include "core/remote_capture_profile.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/video/native_screen_frame_source.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

// Malformed messages, kinds this side does not act on and messages for a
// session the receiving role does not hold are dropped without log, status
// or answer. The lane stamps every message with its channel's epoch: one
// without is not from a lane and is dropped too.
void RemoteViewCoordinator::receive(const Uuid& peer, const WireMessage& message) {
  const auto kind = message.command();
  if (!kind || !message.epoch) return;
  if (*kind == WireCommand::viewPrepare) {
    receivePrepare(peer, message);
    return;
  }
  if (!message.lease) return;
  const Uuid session = *message.lease;
  {
    Lock lock(mutex_);
    if (!epochMatches(lock, session, message)) return;
  }
  switch (*kind) {
    case WireCommand::viewRequest: receiveRequest(peer, session, message); break;
    case WireCommand::viewAccepted: receiveAccepted(peer, session, message); break;
    case WireCommand::viewDenied: receiveDenied(peer, session); break;
    case WireCommand::viewEnd: endLocal(peer, session); break;
    case WireCommand::viewCursor: receiveCursor(peer, session, message); break;
    case WireCommand::viewKeyFrame:
    case WireCommand::viewUseTCP:
    case WireCommand::viewCodecFallback: receiveRecovery(peer, session, *kind); break;
    case WireCommand::viewKeyFrameAccepted: receiveKeyFrameAccepted(peer, session, message); break;
    case WireCommand::viewPresented: receivePresented(peer, session, message); break;
    default: receiveChunked(peer, session, *kind, message); break;
  }
}

bool RemoteViewCoordinator::epochMatches(const Lock&, const Uuid& session, const WireMessage& message) const {
  const auto bound = sessionEpochs_.find(session);
  return bound == sessionEpochs_.end() || bound->second == message.epoch;
}

// --- sharer ---

void RemoteViewCoordinator::receivePrepare(const Uuid& peer, const WireMessage& message) {
  if (!services_.requestCaptureProfile) return;
  std::optional<RemoteCaptureProfile> profile;
  if (message.lowLatency.value_or(false)) {
    profile.emplace(message.viewQuality.value_or(RemoteViewQuality::balanced), message.videoFramesPerSecond);
  }
  // Capture preparation's own lock is only ever taken after this one.
  std::lock_guard lock(mutex_);
  if (sharing_.contains(peer)) services_.requestCaptureProfile(profile, peer);
}

std::optional<Uuid> RemoteViewCoordinator::grantFor(const Lock&, const Uuid& peer) const {
  if (!sharing_.contains(peer) || outgoing_.contains(peer)) return std::nullopt;
  const auto grant = shareGrants_.find(peer);
  if (grant == shareGrants_.end()) return std::nullopt;
  return grant->second;
}

void RemoteViewCoordinator::receiveRequest(const Uuid& peer, const Uuid& session, const WireMessage& request) {
  record(DiagnosticCode::viewRequestReceived, peer);
  mark("request_received", session);
  std::optional<Uuid> grant;
  {
    Lock lock(mutex_);
    grant = grantFor(lock, peer);
  }
  mark("source_create_begin", session);
  RemoteViewSource source;
  if (grant && options_.sourceFactory) source = options_.sourceFactory(sourceRequest(peer, session, request));
  if (!source) {
    refuse(peer, session, true);
    return;
  }
  mark("source_create_end", session);
  {
    // Sharing may have been switched off and on, or another request
    // accepted, while the source was made.
    Lock lock(mutex_);
    if (grantFor(lock, peer) != grant) {
      lock.unlock();
      source->stop();
      refuse(peer, session, false);
      return;
    }
    outgoing_[peer] = Outgoing{session, source, 0};
    const bool binary = request.videoVersion == kVideoVersion;
    if (binary) binarySessions_.insert(session);
    // Only a binary viewer acknowledges key frames: a chunked session that
    // waited for acknowledgements would stall at every key frame.
    if (binary && request.videoKeyFrameAcknowledgement.value_or(false)) orderedVideoSessions_.insert(session);
    if (request.clientCursor.value_or(false)) clientCursorSessions_.insert(session);
    if (takesPartialFrames(request)) partialFrameSessions_.insert(session);
    sessionEpochs_[session] = *request.epoch;
  }
  screenSharingChanged();
  status(RemoteViewStatus::sharing);
  sendAcceptance(peer, session, request);
  startSource(peer, session, request);
  scheduleAutomaticStop(peer, session);
}

RemoteViewSourceRequest RemoteViewCoordinator::sourceRequest(const Uuid& peer, const Uuid& session,
                                                             const WireMessage& request) {
  RemoteViewSourceRequest wanted;
  wanted.session = session;
  wanted.peer = peer;
  wanted.allowedCodecs = request.videoCodecs ? *request.videoCodecs : kDefaultCodecs;
  wanted.lowLatency = request.lowLatency.value_or(false);
  wanted.framesPerSecond = request.videoFramesPerSecond;
  wanted.includesCursor = !request.clientCursor.value_or(false);
  wanted.partialFrames = takesPartialFrames(request);
  return wanted;
}

bool RemoteViewCoordinator::takesPartialFrames(const WireMessage& request) {
  const auto& codecs = request.videoCodecs ? *request.videoCodecs : kDefaultCodecs;
  return request.videoVersion == kVideoVersion && request.videoPartialFrames.value_or(false) &&
         std::find(codecs.begin(), codecs.end(), RemoteViewCodec::jpeg) != codecs.end();
}

void RemoteViewCoordinator::refuse(const Uuid& peer, const Uuid& session, bool withStatus) {
  send(viewMessage(WireCommand::viewDenied, session), peer);
  if (withStatus) status(RemoteViewStatus::sharingDisabled);
}

void RemoteViewCoordinator::sendAcceptance(const Uuid& peer, const Uuid& session, const WireMessage& request) {
  auto accepted = viewMessage(WireCommand::viewAccepted, session);
  accepted.videoVersion = request.videoVersion;
  accepted.clientCursor = request.clientCursor.value_or(false);
  if (takesPartialFrames(request)) accepted.videoPartialFrames = true;
  std::weak_ptr<RemoteViewCoordinator> weak = weak_from_this();
  transport_->send(
      std::move(accepted), peer,
      [weak, peer, session] {
        auto self = live(weak);
        return self && self->isOutgoing(peer, session);
      },
      [weak, peer, session](bool sent) {
        if (sent) return;
        if (auto self = live(weak)) {
          self->stopView(peer, session);
          self->status(RemoteViewStatus::acceptanceUnsent);
        }
      });
}

// On the transfer queue, behind the acceptance already handed to the lane;
// a session ended meanwhile never starts capturing.
void RemoteViewCoordinator::startSource(const Uuid& peer, const Uuid& session, const WireMessage& request) {
  const auto quality = request.viewQuality.value_or(RemoteViewQuality::balanced);
  async([peer, session, quality](RemoteViewCoordinator& self) {
    RemoteViewSource source;
    {
      std::lock_guard lock(self.mutex_);
      const auto entry = self.outgoing_.find(peer);
      if (!self.sharing_.contains(peer) || entry == self.outgoing_.end() || entry->second.session != session) return;
      source = entry->second.source;
    }
    std::weak_ptr<RemoteViewCoordinator> weak = self.weak_from_this();
    source->start(
        quality,
        [weak, peer, session] {
          auto coordinator = live(weak);
          return coordinator && coordinator->canAcceptFrame(peer, session);
        },
        [weak, peer, session](CapturedRemoteFrame frame) {
          if (auto coordinator = live(weak)) coordinator->sendFrame(peer, session, std::move(frame));
        },
        [weak, peer, session](std::optional<CaptureEnd> reason) {
          auto coordinator = live(weak);
          if (!coordinator) return;
          coordinator->stopView(peer, session);
          if (reason) coordinator->status(*reason);
        });
  });
}

bool RemoteViewCoordinator::canAcceptFrame(const Uuid& peer, const Uuid& session) const {
  std::lock_guard lock(mutex_);
  return canAcceptFrameLocked(peer, session);
}

void RemoteViewCoordinator::receiveRecovery(const Uuid& peer, const Uuid& session, WireCommand kind) {
  RemoteViewSource source;
  {
    std::lock_guard lock(mutex_);
    const auto entry = outgoing_.find(peer);
    if (entry == outgoing_.end() || entry->second.session != session) return;
    source = entry->second.source;
    if (kind == WireCommand::viewUseTCP) tcpSessions_.insert(session);
  }
  if (!source) return;
  if (kind == WireCommand::viewCodecFallback) {
    if (auto native = std::dynamic_pointer_cast<NativeScreenFrameSource>(source)) native->disableHEVC();
  }
  source->requestKeyFrame();
}

void RemoteViewCoordinator::receiveKeyFrameAccepted(const Uuid& peer, const Uuid& session,
                                                    const WireMessage& message) {
  std::lock_guard lock(mutex_);
  const auto entry = outgoing_.find(peer);
  if (entry == outgoing_.end() || entry->second.session != session) return;
  const auto waiting = keyFrameAcknowledgements_.find(session);
  if (waiting != keyFrameAcknowledgements_.end() && message.sequence == waiting->second) {
    keyFrameAcknowledgements_.erase(waiting);
  }
}

void RemoteViewCoordinator::allowSharing(const Uuid& peer, bool value) {
  std::optional<Outgoing> removed;
  bool wasSharing = false;
  {
    Lock lock(mutex_);
    wasSharing = sharing_.contains(peer);
    if (value != wasSharing) {
      if (value) {
        shareGrants_[peer] = Uuid::random();
      } else {
        shareGrants_.erase(peer);
      }
    }
    if (value) {
      sharing_.insert(peer);
    } else {
      sharing_.erase(peer);
      if (auto entry = outgoing_.extract(peer)) removed = std::move(entry.mapped());
    }
    if (removed) {
      const auto inFlight = sending_.find(peer);
      if (inFlight != sending_.end() && inFlight->second == removed->session) sending_.erase(inFlight);
      retireVideoSession(lock, peer, removed->session, false);
    }
  }
  if (removed) screenSharingChanged();
  if (wasSharing && !value) {
    if (services_.requestCaptureProfile) services_.requestCaptureProfile(std::nullopt, peer);
    if (services_.dropParkedEncoders) services_.dropParkedEncoders();
  }
  if (!removed) return;
  stopSources({removed->source});
  send(viewMessage(WireCommand::viewEnd, removed->session), peer);
}

// --- viewer ---

void RemoteViewCoordinator::receiveAccepted(const Uuid& peer, const Uuid& session, const WireMessage& message) {
  record(DiagnosticCode::viewAccepted, peer);
  const bool clientCursor = message.clientCursor.value_or(false);
  {
    Lock lock(mutex_);
    const auto pending = requested_.find(peer);
    if (pending == requested_.end() || pending->second != session) {
      const auto viewing = incoming_.find(peer);
      const bool current = viewing != incoming_.end() && viewing->second.session == session;
      lock.unlock();
      // The sharer started capturing for a request this side gave up:
      // tell it to stop rather than leave it sending to nobody.
      if (!current) send(viewMessage(WireCommand::viewEnd, session), peer);
      return;
    }
    requested_.erase(pending);
    incoming_[peer] = Incoming{session, RemoteViewFrameAssembler()};
    receivedFirstFrame_.erase(peer);
    rateCounters_.erase(peer);
    decodeFailures_[peer] = 0;
    datagramLossCounts_[peer] = 0;
    lastDatagramArrival_.erase(peer);
    receivedViaDatagram_.erase(peer);
    datagramAssemblers_[peer] = VideoDatagramAssembler();
    decodeOrder_[peer] = VideoDecodeOrder();
    sessionEpochs_[session] = *message.epoch;
    if (clientCursor) clientCursorSessions_.insert(session);
  }
  postMain([peer, session, clientCursor](RemoteViewCoordinator& self) {
    if (self.isViewing(peer, session) && self.onCursorMode) self.onCursorMode(peer, session, clientCursor);
  });
  mark("view_accepted", session);
  status(connectedReport());
  scheduleFirstFrameTimeout(peer, session);
  scheduleAutomaticStop(peer, session);
}

void RemoteViewCoordinator::receiveDenied(const Uuid& peer, const Uuid& session) {
  record(DiagnosticCode::viewDenied, peer);
  {
    std::lock_guard lock(mutex_);
    const auto pending = requested_.find(peer);
    if (pending == requested_.end() || pending->second != session) return;
    requested_.erase(pending);
  }
  viewEnded(peer);
  status(RemoteViewStatus::denied);
}

void RemoteViewCoordinator::receiveCursor(const Uuid& peer, const Uuid& session, const WireMessage& message) {
  if (!message.cursorAppearance || !message.cursorAppearance->isValid()) return;
  {
    std::lock_guard lock(mutex_);
    const auto viewing = incoming_.find(peer);
    if (viewing == incoming_.end() || viewing->second.session != session) return;
    if (!clientCursorSessions_.contains(session)) return;
  }
  postMain([peer, session, cursor = *message.cursorAppearance](RemoteViewCoordinator& self) {
    if (self.isViewing(peer, session) && self.onCursor) self.onCursor(peer, session, cursor);
  });
}

// The viewer showed a frame of this side's session while latency tracing
// was on: the time since the frame's capture, and since it was shown here
// when that is known, are one sample each. A frame whose time was not kept
// (tracing off, another session, a repeated report) adds nothing.
void RemoteViewCoordinator::receivePresented(const Uuid& peer, const Uuid& session, const WireMessage& message) {
  if (!message.sequence) return;
  PresentationTime times;
  {
    Lock lock(mutex_);
    const auto entry = outgoing_.find(peer);
    if (entry == outgoing_.end() || entry->second.session != session) return;
    const auto recorded = presentationTimes_.find(session);
    if (recorded == presentationTimes_.end()) return;
    auto node = recorded->second.extract(*message.sequence);
    if (!node) return;
    times = node.mapped();
  }
  if (!services_.measure) return;
  const double at = now();
  services_.measure("capture_to_gpu_ack_bound", (at - times.capture) * 1000);
  if (times.display) services_.measure("display_to_gpu_ack_bound", (at - *times.display) * 1000);
}

}  // namespace quandrel
