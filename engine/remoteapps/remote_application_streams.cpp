// The sharing machine's window streams: admitting "appStart", reading the
// window and starting its capture, pacing frames one at a time (a key frame
// of H.264 or HEVC waits for the viewer's acknowledgement, the rest for the
// transport), the stall watchdog, resizing the real window and ending a
// stream.

#include <utility>

#include "engine/remoteapps/remote_application_host.h"
#include "engine/wire/binary_video.h"

namespace quandrel {

namespace {

// A bare bundle identifier that may be streamed: valid and no viewer of ours.
bool isStreamableBundle(const std::optional<std::string>& bundle) {
  return bundle && RemoteApplication{*bundle, std::string(RemoteApplicationHost::kValidationName)}.isNativeSource();
}

}  // namespace

// --- the frame slot ---

bool RemoteApplicationHost::FrameBudget::ready() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

bool RemoteApplicationHost::FrameBudget::take() {
  std::lock_guard lock(mutex_);
  if (!ready_) return false;
  ready_ = false;
  return true;
}

void RemoteApplicationHost::FrameBudget::release() {
  std::lock_guard lock(mutex_);
  ready_ = true;
}

// --- admission ---

void RemoteApplicationHost::receiveStart(const Uuid& peer, const WireMessage& message) {
  const std::optional<std::string> bundle = message.appBundleID ? std::optional<std::string>(*message.appBundleID)
                                                                : std::nullopt;
  if (!available_ || !allowed_.contains(peer) || !inputAllowed_.contains(peer) || !services_.makeWindowSource ||
      !message.lease || streams_.contains(*message.lease) || streams_.size() >= kMaximumStreams ||
      !message.appWindowID || !isStreamableBundle(bundle)) {
    return deny(peer, message.lease);
  }
  const auto epoch = epochs_.find(peer);
  StartRequest request{
      .peer = peer,
      .session = *message.lease,
      .epoch = epoch == epochs_.end() ? std::nullopt : std::optional(epoch->second),
      .generation = generation_,
      .window = *message.appWindowID,
      .bundle = *bundle,
      .quality = message.viewQuality.value_or(RemoteViewQuality::best),
      .excludeChildWindows = message.appExcludeChildWindows.value_or(false),
      .contentRect = message.videoContentRect.value_or(false),
      .fixtureTitle = fixtureTitle_,
  };
  const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
  services_.inventoryQueue.async(
      [weak, request = std::move(request), windows = services_.windows, &main = services_.mainQueue]() mutable {
        auto read = windows->window(request.window);
        main.async([weak, request = std::move(request), read = std::move(read)]() mutable {
          if (auto self = weak.lock()) self->windowRead(std::move(request), std::move(read));
        });
      });
}

bool RemoteApplicationHost::startCurrent(const StartRequest& request) const {
  if (request.generation != generation_) return false;
  if (!allowed_.contains(request.peer) || !inputAllowed_.contains(request.peer)) return false;
  const auto epoch = epochs_.find(request.peer);
  const std::optional<Uuid> now = epoch == epochs_.end() ? std::nullopt : std::optional(epoch->second);
  if (now != request.epoch) return false;
  return !streams_.contains(request.session) && streams_.size() < kMaximumStreams;
}

// Every check that fails here answers "appUnavailable": the request was
// allowed, but its window cannot be shown now.
void RemoteApplicationHost::windowRead(StartRequest request, std::optional<platform::AccessWindow> read) {
  const bool matches = read && isCandidate(*read, request.bundle, request.fixtureTitle, services_.ownProcess) &&
                       NativeAppWindows::isDocument(*read);
  if (!startCurrent(request) || !matches) {
    return send(RemoteAppMessenger::reply(WireCommand::appUnavailable, request.session), request.peer);
  }
  startStream(request, *read);
}

void RemoteApplicationHost::startStream(const StartRequest& request, const platform::AccessWindow& read) {
  auto source = services_.makeWindowSource(WindowStreamRequest{.peer = request.peer,
                                                               .session = request.session,
                                                               .window = request.window,
                                                               .excludeChildWindows = request.excludeChildWindows});
  if (!source) return send(RemoteAppMessenger::reply(WireCommand::appUnavailable, request.session), request.peer);
  auto stream = std::make_shared<Stream>();
  stream->peer = request.peer;
  stream->session = request.session;
  stream->window = nativeWindows_->describe(read, request.bundle);
  stream->source = source;
  stream->contentRect = request.contentRect;
  streams_[request.session] = stream;
  showChildWindowsOnce(request.peer);

  const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
  const std::weak_ptr<Stream> weakStream = stream;
  stream->watchdog = std::make_shared<StreamProgressWatchdog>(
      kStallTimeout, services_.scheduler,
      [weak, weakStream] {
        auto self = weak.lock();
        auto held = weakStream.lock();
        return self && held && self->isCurrent(held) && !held->budget->ready();
      },
      [weak, weakStream] {
        auto self = weak.lock();
        auto held = weakStream.lock();
        if (self && held && self->isCurrent(held)) self->stopStream(held->session);
      });
  logger_.notice("Window-only capture started; active streams={}", {pub(static_cast<std::int64_t>(streams_.size()))});

  MainQueue& main = services_.mainQueue;
  const Uuid session = request.session;
  source->start(
      request.quality,
      [budget = std::weak_ptr<FrameBudget>(stream->budget)] {
        auto held = budget.lock();
        return held && held->ready();
      },
      [weak, weakStream, &main](CapturedRemoteFrame frame) {
        auto held = weakStream.lock();
        if (!held || !held->budget->take()) return;
        main.async([weak, weakStream, frame = std::move(frame)]() mutable {
          auto self = weak.lock();
          auto stream = weakStream.lock();
          if (self && stream) {
            self->frameCaptured(stream, std::move(frame));
          } else if (stream) {
            stream->budget->release();
          }
        });
      },
      [weak, session, &main](std::optional<CaptureEnd>) {
        main.async([weak, session] {
          if (auto self = weak.lock()) self->stopStream(session);
        });
      });
}

std::shared_ptr<const RemoteApplicationHost::Stream> RemoteApplicationHost::stream(const Uuid& session) const {
  const auto found = streams_.find(session);
  return found == streams_.end() ? nullptr : found->second;
}

bool RemoteApplicationHost::isCurrent(const std::shared_ptr<Stream>& stream) const {
  const auto found = streams_.find(stream->session);
  return found != streams_.end() && found->second == stream;
}

// --- frames ---

void RemoteApplicationHost::frameCaptured(const std::shared_ptr<Stream>& stream, CapturedRemoteFrame frame) {
  if (!isCurrent(stream) || stream->sending) return stream->budget->release();
  ++stream->sequence;
  const std::uint64_t sequence = stream->sequence | kApplicationFrameBit;
  RemoteViewFrame header{.id = Uuid::random(),
                         .session = stream->session,
                         .sequence = sequence,
                         .width = frame.width,
                         .height = frame.height,
                         .byteCount = static_cast<std::int64_t>(frame.data.size()),
                         .codec = frame.codec,
                         .keyFrame = frame.keyFrame,
                         .contentRect = stream->contentRect ? frame.contentRect : std::nullopt};
  Bytes record;
  try {
    record = BinaryVideo::encode(header, frame.data);
  } catch (const std::exception&) {
    return stream->budget->release();
  }
  stream->sending = true;
  const bool keyFrame = frame.codec != RemoteViewCodec::jpeg && frame.keyFrame;
  if (keyFrame) stream->awaitingKeyFrame = sequence;
  const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
  const std::weak_ptr<Stream> weakStream = stream;
  MainQueue& main = services_.mainQueue;
  services_.messenger.lane().sendFrame(std::move(record), stream->peer, [weak, weakStream, &main](bool sent) {
    main.async([weak, weakStream, sent] {
      auto self = weak.lock();
      auto held = weakStream.lock();
      if (self && held) self->frameSent(held, sent);
    });
  });
  if (stream->watchdog) stream->watchdog->noteProgress();
}

// JPEG and inter frames free the slot when the transport took them; a key
// frame keeps it until the viewer acknowledges it.
void RemoteApplicationHost::frameSent(const std::shared_ptr<Stream>& stream, bool sent) {
  if (!isCurrent(stream)) return;
  stream->sending = false;
  if (!sent) {
    stream->awaitingKeyFrame.reset();
    stream->source->requestKeyFrame();
    return stream->budget->release();
  }
  if (!stream->awaitingKeyFrame) stream->budget->release();
}

void RemoteApplicationHost::receiveFrameAck(const Uuid& peer, const WireMessage& message) {
  if (!message.lease || !message.sequence) return;
  const auto found = streams_.find(*message.lease);
  if (found == streams_.end() || found->second->peer != peer) return;
  const auto& stream = found->second;
  if (*message.sequence > (stream->sequence | kApplicationFrameBit)) return;
  if (message.appVersion == 1) {
    if (message.viewQuality == RemoteViewQuality::dataSaver) {
      stream->source->fallBackToJPEG();
    } else {
      stream->source->disableHEVC();
    }
  } else if (!message.appVisible.value_or(false)) {
    stream->source->requestKeyFrame();
  }
  if (stream->awaitingKeyFrame == *message.sequence) {
    stream->awaitingKeyFrame.reset();
    stream->budget->release();
  }
}

// The viewer's "appRefresh": its stream's next frame is a key frame. No
// answer, whatever the message.
void RemoteApplicationHost::receiveRefresh(const Uuid& peer, const WireMessage& message) {
  if (!message.lease) return;
  const auto found = streams_.find(*message.lease);
  if (found != streams_.end() && found->second->peer == peer) found->second->source->requestKeyFrame();
}

// (An "appEnd" of the sharing peer about a window watched here is the
// viewing side's.)
bool RemoteApplicationHost::receiveEnd(const Uuid& peer, const WireMessage& message) {
  if (!message.lease) return false;
  const auto found = streams_.find(*message.lease);
  if (found == streams_.end()) return false;
  if (found->second->peer == peer) stopStream(*message.lease);
  return true;
}

// --- resizing the real window ---

void RemoteApplicationHost::receiveResize(const Uuid& peer, const WireMessage& message) {
  if (!message.lease || !message.display || !inputAllowed_.contains(peer)) return;
  const auto found = streams_.find(*message.lease);
  if (found == streams_.end() || found->second->peer != peer) return;
  if (!RemoteApplicationWindow::validResize(*message.display)) return;
  found->second->pendingResize = std::pair(*message.display, message.sequence);
  performResize(found->second);
}

// One resize per stream at a time; a request that arrives meanwhile waits,
// and a newer one replaces it. The window is read again a moment after the
// change, and its capture follows the size it took.
void RemoteApplicationHost::performResize(const std::shared_ptr<Stream>& stream) {
  if (stream->resizing || !stream->pendingResize) return;
  auto [frame, sequence] = *stream->pendingResize;
  stream->pendingResize.reset();
  stream->resizing = true;
  const auto epoch = epochs_.find(stream->peer);
  const std::optional<Uuid> startEpoch = epoch == epochs_.end() ? std::nullopt : std::optional(epoch->second);
  const double start = services_.scheduler.now();
  const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
  const std::weak_ptr<Stream> weakStream = stream;
  Executor& queue = services_.inventoryQueue;
  MainQueue& main = services_.mainQueue;
  Scheduler& scheduler = services_.scheduler;
  queue.async([weak, weakStream, window = stream->window, frame, sequence, startEpoch, start, windows = nativeWindows_,
               &queue, &main, &scheduler] {
    auto current = windows->current(window, false, std::nullopt);
    const bool succeeded = current && windows->resize(*current, frame, std::nullopt);
    main.async([=, &queue, &main, &scheduler] {
      if (!weak.lock()) return;
      scheduler.after(kResizeSettleDelay, [=, &queue, &main] {
        queue.async([=, &main] {
          std::optional<RemoteApplicationWindow> refreshed;
          if (current) refreshed = windows->current(*current, false, std::nullopt);
          main.async([=] {
            if (auto self = weak.lock())
              self->resizeDone(weakStream, startEpoch, sequence, succeeded, refreshed, start);
          });
        });
      });
    });
  });
}

void RemoteApplicationHost::resizeDone(const std::weak_ptr<Stream>& weak, std::optional<Uuid> epoch,
                                       std::optional<std::uint64_t> sequence, bool succeeded,
                                       std::optional<RemoteApplicationWindow> refreshed, double start) {
  auto stream = weak.lock();
  if (!stream || !isCurrent(stream) || !inputAllowed_.contains(stream->peer)) return;
  const auto now = epochs_.find(stream->peer);
  if ((now == epochs_.end() ? std::nullopt : std::optional(now->second)) != epoch) return;
  stream->resizing = false;
  if (refreshed) {
    stream->window = *refreshed;
    stream->source->resizeWindow(refreshed->bounds);
    if (onStreamWindowChanged) onStreamWindowChanged(stream->session, stream->window);
  }
  if (sequence) {
    WireMessage result = RemoteAppMessenger::reply(WireCommand::appResizeResult, stream->session);
    result.sequence = *sequence;
    result.remoteWindows = refreshed ? std::vector{*refreshed} : std::vector<RemoteApplicationWindow>{};
    result.appVisible = succeeded;
    send(std::move(result), stream->peer);
  }
  logger_.notice("Window resize completed success={} durationMs={}",
                 {pub(succeeded ? 1 : 0), pub((services_.scheduler.now() - start) * 1000)});
  performResize(stream);
}

// --- ending ---

void RemoteApplicationHost::stopStream(const Uuid& session) {
  const auto found = streams_.find(session);
  if (found == streams_.end()) return;
  auto stream = found->second;
  streams_.erase(found);
  if (onStreamStopped) onStreamStopped(session);
  if (stream->watchdog) stream->watchdog->stop();
  logger_.notice("Window-only capture ended; active streams={}", {pub(static_cast<std::int64_t>(streams_.size()))});
  stream->source->stop();
  showChildWindowsOnce(stream->peer);
  send(RemoteAppMessenger::reply(WireCommand::appEnd, session), stream->peer);
}

void RemoteApplicationHost::showChildWindowsOnce(const Uuid& peer) {
  for (const auto& [session, stream] : streams_) {
    if (stream->peer != peer) continue;
    std::set<std::uint32_t> own;
    for (const auto& [other, streamed] : streams_) {
      if (other != session && streamed->peer == peer && streamed->window.bundleID == stream->window.bundleID) {
        own.insert(streamed->window.id);
      }
    }
    stream->source->leaveOutChildWindows(std::move(own));
  }
}

void RemoteApplicationHost::stopStreams(const std::function<bool(const Stream&)>& which) {
  std::vector<Uuid> ending;
  for (const auto& [session, stream] : streams_) {
    if (which(*stream)) ending.push_back(session);
  }
  for (const auto& session : ending) stopStream(session);
}

// A streamed window that left the list ends; one whose size changed is
// captured at its new size.
void RemoteApplicationHost::streamsListed(const Uuid& peer, const std::string& bundle,
                                          const std::vector<RemoteApplicationWindow>& windows) {
  std::vector<Uuid> gone;
  for (const auto& [session, stream] : streams_) {
    if (stream->peer != peer || stream->window.bundleID != bundle) continue;
    const auto listed = std::find_if(windows.begin(), windows.end(),
                                     [&](const RemoteApplicationWindow& w) { return w.id == stream->window.id; });
    if (listed == windows.end()) {
      gone.push_back(session);
      continue;
    }
    if (listed->bounds.width != stream->window.bounds.width || listed->bounds.height != stream->window.bounds.height) {
      stream->source->resizeWindow(listed->bounds);
    }
    if (stream->window == *listed) continue;
    stream->window = *listed;
    if (onStreamWindowChanged) onStreamWindowChanged(session, stream->window);
  }
  for (const auto& session : gone) stopStream(session);
}

}  // namespace quandrel
