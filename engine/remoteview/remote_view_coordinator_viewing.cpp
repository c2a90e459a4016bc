// The viewing side: pre-warming hint, requests and the grant check, the
// first-frame time-out, the automatic stop and the per-second statistics.

#include <cmath>
#include <string>

#include "core/remote_capture_profile.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

void RemoteViewCoordinator::prepareView(const Uuid& peer, RemoteViewQuality quality, bool lowLatency,
                                        double refreshRate) {
  WireMessage prepare(WireCommand::viewPrepare);
  prepare.viewQuality = quality;
  prepare.lowLatency = lowLatency;
  prepare.videoFramesPerSecond = RemoteCaptureProfile::viewerFrameRate(lowLatency, refreshRate);
  send(std::move(prepare), peer);
}

void RemoteViewCoordinator::requestView(const Uuid& peer, RemoteViewQuality quality, bool lowLatency,
                                        double refreshRate) {
  record(DiagnosticCode::viewRequested, peer);
  const Uuid session = Uuid::random();
  bool busy = false;
  {
    std::lock_guard lock(mutex_);
    busy = requested_.contains(peer) || incoming_.contains(peer);
    if (!busy) requested_[peer] = session;
  }
  if (busy) {
    status(RemoteViewStatus::alreadyActive);
    return;
  }
  mark("view_request", session);
  auto request = viewMessage(WireCommand::viewRequest, session);
  request.viewQuality = quality;
  request.videoVersion = kVideoVersion;
  request.videoKeyFrameAcknowledgement = true;
  request.videoCodecs = std::vector<RemoteViewCodec>{RemoteViewCodec::hevc, RemoteViewCodec::h264,
                                                     RemoteViewCodec::jpeg};
  request.lowLatency = lowLatency;
  request.videoFramesPerSecond = RemoteCaptureProfile::viewerFrameRate(lowLatency, refreshRate);
  request.clientCursor = true;
  request.videoPartialFrames = true;
  std::weak_ptr<RemoteViewCoordinator> weak = weak_from_this();
  transport_->send(std::move(request), peer, [weak, peer, session](bool sent) {
    if (sent) return;
    if (auto self = live(weak)) self->requestSendFailed(peer, session);
  });
  status(RemoteViewStatus::connecting);
  after(kGrantTimeout, [peer, session](RemoteViewCoordinator& self) { self.grantCheck(peer, session); });
}

void RemoteViewCoordinator::requestSendFailed(const Uuid& peer, const Uuid& session) {
  {
    std::lock_guard lock(mutex_);
    const auto pending = requested_.find(peer);
    if (pending == requested_.end() || pending->second != session) return;
    requested_.erase(pending);
  }
  viewEnded(peer);
  status(RemoteViewStatus::reconnecting);
}

void RemoteViewCoordinator::grantCheck(const Uuid& peer, const Uuid& session) {
  {
    std::lock_guard lock(mutex_);
    const auto pending = requested_.find(peer);
    if (pending == requested_.end() || pending->second != session) return;
    requested_.erase(pending);
  }
  viewEnded(peer);
  status(RemoteViewStatus::notGranted);
}

void RemoteViewCoordinator::scheduleFirstFrameTimeout(const Uuid& peer, const Uuid& session) {
  after(options_.firstFrameTimeout,
        [peer, session](RemoteViewCoordinator& self) { self.firstFrameTimedOut(peer, session); });
}

void RemoteViewCoordinator::firstFrameTimedOut(const Uuid& peer, const Uuid& session) {
  {
    Lock lock(mutex_);
    const auto viewing = incoming_.find(peer);
    if (viewing == incoming_.end() || viewing->second.session != session) return;
    const auto first = receivedFirstFrame_.find(peer);
    if (first != receivedFirstFrame_.end() && first->second == session) return;
    incoming_.erase(viewing);
    rateCounters_.erase(peer);
    retireVideoSession(lock, peer, session, true);
  }
  record(DiagnosticCode::viewEnded, peer, kNoFirstFrameLane);
  send(viewMessage(WireCommand::viewEnd, session), peer);
  viewEnded(peer);
  status(RemoteViewStatus::noFrame);
}

void RemoteViewCoordinator::scheduleAutomaticStop(const Uuid& peer, const Uuid& session) {
  if (!options_.sessionDuration) return;
  after(*options_.sessionDuration, [peer, session](RemoteViewCoordinator& self) { self.stopView(peer, session); });
}

RemoteViewConnected RemoteViewCoordinator::connectedReport() const {
  if (!options_.sessionDuration) return {};
  // Whole seconds; a duration too large to count in them reads as never.
  const double rounded = std::round(*options_.sessionDuration);
  if (!(rounded < 1e15)) return {};
  return {.stopsAfterSeconds = static_cast<std::int64_t>(rounded)};
}

void RemoteViewCoordinator::recordFrame(const RemoteViewFrame& frame, const Uuid& peer) {
  std::optional<RemoteViewStatistics> statistics;
  {
    std::lock_guard lock(mutex_);
    auto& counter = rateCounters_[peer];
    statistics = counter.add(frame, now());
    if (statistics && receivedViaDatagram_.contains(peer)) {
      statistics->transport = std::string(RemoteViewStatistics::kDatagramTransport);
    }
  }
  if (!statistics) return;
  if (services_.latencyTracing && services_.latencyTracing()) {
    logger_.notice("video codec={} lane={} fps={} mbps={}",
                   {pub(json::enumToString(statistics->codec)), pub(statistics->transport),
                    pub(statistics->framesPerSecond), pub(statistics->megabitsPerSecond)});
  }
  if (onStatistics) onStatistics(peer, *statistics);
}

}  // namespace quandrel
