#include "engine/video/remote_video_renderer.h"

#include <exception>
#include <expected>
#include <utility>

#include "core/remote_view_error.h"
#include "engine/video/remote_video_draw_plan.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

bool isCompressed(const RemoteViewFrame& frame) {
  const RemoteViewCodec codec = frame.resolvedCodec();
  return codec == RemoteViewCodec::h264 || codec == RemoteViewCodec::hevc;
}

bool isValidHeader(const RemoteViewFrame& frame) {
  try {
    frame.validate();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::shared_ptr<RemoteVideoRenderer> RemoteVideoRenderer::make(std::unique_ptr<RemoteFrameDecoder> decoder,
                                                               std::shared_ptr<RemoteVideoSurface> surface,
                                                               Executor& decodeQueue, MainQueue& mainQueue,
                                                               Uptime uptime, VideoTelemetry& telemetry) {
  return std::shared_ptr<RemoteVideoRenderer>(new RemoteVideoRenderer(
      std::move(decoder), std::move(surface), decodeQueue, mainQueue, std::move(uptime), telemetry));
}

RemoteVideoRenderer::RemoteVideoRenderer(std::unique_ptr<RemoteFrameDecoder> decoder,
                                         std::shared_ptr<RemoteVideoSurface> surface, Executor& decodeQueue,
                                         MainQueue& mainQueue, Uptime uptime, VideoTelemetry& telemetry)
    : decoder_(std::move(decoder)),
      surface_(std::move(surface)),
      decodeQueue_(decodeQueue),
      mainQueue_(mainQueue),
      uptime_(std::move(uptime)),
      telemetry_(telemetry) {}

bool RemoteVideoRenderer::preservesIntegralPixels() const {
  std::lock_guard guard(lock_);
  return integralPixels_;
}

void RemoteVideoRenderer::setPreservesIntegralPixels(bool value) {
  std::lock_guard guard(lock_);
  integralPixels_ = value;
}

bool RemoteVideoRenderer::isCurrent(const Uuid& session) const {
  std::lock_guard guard(lock_);
  return epoch_ == session;
}

void RemoteVideoRenderer::submit(const RemoteViewFrame& frame, std::vector<std::uint8_t> data,
                                 std::optional<SharedWindowPresentationProbe> probe) {
  Entry entry{frame, std::move(data), uptime_(), std::move(probe)};
  std::unique_lock guard(lock_);
  epoch_ = frame.session;
  if (busy_) {
    if (!isCompressed(frame)) {
      pending_.clear();
    } else if (pending_.size() >= maximumPending) {
      guard.unlock();
      fail(frame, false);
      return;
    }
    pending_.push_back(std::move(entry));
    return;
  }
  busy_ = true;
  guard.unlock();
  schedule(std::move(entry));
}

void RemoteVideoRenderer::schedule(Entry entry) {
  decodeQueue_.async([weak = weak_from_this(), entry = std::move(entry)]() mutable {
    if (auto self = weak.lock()) self->process(entry);
  });
}

void RemoteVideoRenderer::process(Entry& entry) {
  if (isCurrent(entry.frame.session)) decodeAndPresent(entry);
  finishProcessing();
}

void RemoteVideoRenderer::decodeAndPresent(Entry& entry) {
  const RemoteViewFrame& frame = entry.frame;
  if (decoderEpoch_ != frame.session) {
    decoder_->reset();
    decoderEpoch_ = frame.session;
    decodeOrder_ = VideoDecodeOrder{};
  }
  // A header that did not come through a validating receiver is refused
  // before its sizes reach the decoder.
  if (!isValidHeader(frame) || !decodeOrder_.admit(frame)) {
    fail(frame, false);
    return;
  }
  const double start = uptime_();
  std::expected<platform::VideoPicture, FrameDecodeFailure> picture = std::unexpected(FrameDecodeFailure{false});
  try {
    picture = decoder_->decode(frame, entry.data);
  } catch (const std::exception&) {
    // A decoder that throws after all (out of memory, say) fails this frame
    // only; the queue goes on with the next one.
  }
  if (!picture) {
    fail(frame, picture.error().codecFailure);
    return;
  }
  telemetry_.measurements().add("decode", [&] { return (uptime_() - start) * 1000; });
  telemetry_.latency().mark([] { return "pixel_decoded"; }, frame.session);
  auto shared = std::make_shared<const platform::VideoPicture>(std::move(*picture));
  if (!present(std::move(shared), frame, entry.arrived, false, std::move(entry.probe))) fail(frame, false);
}

void RemoteVideoRenderer::finishProcessing() {
  std::unique_lock guard(lock_);
  if (pending_.empty()) {
    busy_ = false;
    return;
  }
  Entry next = std::move(pending_.front());
  pending_.pop_front();
  guard.unlock();
  schedule(std::move(next));
}

bool RemoteVideoRenderer::present(std::shared_ptr<const platform::VideoPicture> picture,
                                  const RemoteViewFrame& frame, double arrived, bool preview,
                                  std::optional<SharedWindowPresentationProbe> probe) {
  if (!isCurrent(frame.session)) return true;
  if (!picture->isValid()) return false;
  if (probe && !(probe->deadline > uptime_())) probe.reset();
  RemoteVideoSurface::Draw draw{picture, frame, preservesIntegralPixels(), probe.has_value(),
                                [weak = weak_from_this(), session = frame.session] {
                                  auto self = weak.lock();
                                  return self != nullptr && self->isCurrent(session);
                                }};
  auto completion = [weak = weak_from_this(), picture, frame, arrived, preview, probe](
                        bool drawn, std::optional<SharedWindowGeometry> geometry) mutable {
    if (auto self = weak.lock()) self->completed(drawn, frame, preview, picture, arrived, std::move(probe), geometry);
  };
  return surface_->present(std::move(draw), std::move(completion));
}

void RemoteVideoRenderer::completed(bool drawn, const RemoteViewFrame& frame, bool preview,
                                    const std::shared_ptr<const platform::VideoPicture>& picture, double arrived,
                                    std::optional<SharedWindowPresentationProbe> probe,
                                    std::optional<SharedWindowGeometry> geometry) {
  {
    std::lock_guard guard(lock_);
    if (epoch_ != frame.session) return;
    if (drawn && !preview) lastPresented_ = picture;
  }
  if (preview) return;
  telemetry_.measurements().add("arrival_to_gpu", [&] { return (uptime_() - arrived) * 1000; });
  telemetry_.latency().mark([] { return "display_ready"; }, frame.session);
  if (probe && geometry) probe->geometry = mergePresentedGeometry(probe->geometry, std::move(*geometry));
  reportOnMainQueue(drawn, frame, std::move(probe));
}

void RemoteVideoRenderer::reportOnMainQueue(bool drawn, const RemoteViewFrame& frame,
                                            std::optional<SharedWindowPresentationProbe> probe) {
  mainQueue_.async([weak = weak_from_this(), drawn, frame, probe = std::move(probe)]() mutable {
    auto self = weak.lock();
    if (self == nullptr || !self->isCurrent(frame.session)) return;
    if (!drawn) {
      if (self->onFailure_) self->onFailure_(frame, false);
      return;
    }
    if (probe && !(probe->deadline > self->uptime_())) probe.reset();
    if (self->onPresented_) self->onPresented_(frame, probe);
  });
}

void RemoteVideoRenderer::fail(const RemoteViewFrame& frame, bool codecFailure) {
  if (onFailure_) onFailure_(frame, codecFailure);
}

void RemoteVideoRenderer::reset() {
  std::lock_guard guard(lock_);
  epoch_.reset();
  pending_.clear();
  lastPresented_.reset();
}

std::shared_ptr<const platform::VideoPicture> RemoteVideoRenderer::snapshot() const {
  std::lock_guard guard(lock_);
  return lastPresented_;
}

void RemoteVideoRenderer::showPreview(platform::VideoPicture picture) {
  RemoteViewFrame frame;
  try {
    frame = RemoteViewFrame::make(Uuid::random(), Uuid::random(), 1, picture.width, picture.height, 1,
                                  RemoteViewCodec::jpeg, true);
  } catch (const std::exception&) {
    return;
  }
  {
    std::lock_guard guard(lock_);
    epoch_ = frame.session;
  }
  auto still = std::make_shared<const platform::VideoPicture>(std::move(picture));
  decodeQueue_.async([weak = weak_from_this(), still = std::move(still), frame] {
    if (auto self = weak.lock()) self->present(still, frame, self->uptime_(), true, std::nullopt);
  });
}

}  // namespace quandrel
