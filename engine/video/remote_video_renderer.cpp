#include "engine/video/remote_video_renderer.h"

#include <algorithm>
#include <cmath>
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

// Frames that wait in order behind the one being decoded: each needs the
// ones before it.
bool queuesInOrder(const RemoteViewFrame& frame) { return isCompressed(frame) || VideoDecodeOrder::isPartial(frame); }

// The pixels a partial frame's content rectangle names.
std::optional<platform::PictureRect> partialRect(const RemoteViewFrame& frame) {
  if (!frame.contentRect || !frame.contentRect->isValid(frame.width, frame.height)) return std::nullopt;
  const RemoteFrameContentRect& r = *frame.contentRect;
  const auto width = static_cast<double>(frame.width);
  const auto height = static_cast<double>(frame.height);
  const auto left = std::llround(r.x * width);
  const auto top = std::llround(r.y * height);
  const auto right = std::min<long long>(frame.width, std::llround((r.x + r.width) * width));
  const auto bottom = std::min<long long>(frame.height, std::llround((r.y + r.height) * height));
  if (right <= left || bottom <= top) return std::nullopt;
  return platform::PictureRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                               static_cast<int>(bottom - top)};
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
    if (!queuesInOrder(frame)) {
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
    composer_.reset();
  }
  // A header that did not come through a validating receiver is refused
  // before its sizes reach the decoder.
  if (!isValidHeader(frame) || !decodeOrder_.admit(frame)) {
    fail(frame, false);
    return;
  }
  const double start = uptime_();
  auto picture = decode(frame, entry.data);
  if (!picture) {
    fail(frame, picture.error().codecFailure);
    return;
  }
  telemetry_.measurements().add("decode", [&] { return (uptime_() - start) * 1000; });
  telemetry_.latency().mark([] { return "pixel_decoded"; }, frame.session);
  auto whole = wholePicture(frame, std::move(*picture));
  if (!whole) {
    fail(frame, false);
    return;
  }
  // The picture drawn is whole: its header names no part of it.
  RemoteViewFrame shown = frame;
  if (VideoDecodeOrder::isPartial(frame)) shown.contentRect.reset();
  if (!present(std::move(*whole), shown, entry.arrived, false, std::move(entry.probe))) {
    fail(frame, false);
  }
}

// A partial frame's JPEG holds the picture of its part only.
std::expected<platform::VideoPicture, FrameDecodeFailure> RemoteVideoRenderer::decode(
    const RemoteViewFrame& frame, const std::vector<std::uint8_t>& data) {
  RemoteViewFrame decoded = frame;
  if (VideoDecodeOrder::isPartial(frame)) {
    const auto rect = partialRect(frame);
    if (!rect) return std::unexpected(FrameDecodeFailure{false});
    decoded.width = rect->width;
    decoded.height = rect->height;
    decoded.contentRect.reset();
  }
  try {
    return decoder_->decode(decoded, data);
  } catch (const std::exception&) {
    // A decoder that throws after all (out of memory, say) fails this frame
    // only; the queue goes on with the next one.
    return std::unexpected(FrameDecodeFailure{false});
  }
}

std::optional<RemoteVideoRenderer::Whole> RemoteVideoRenderer::wholePicture(const RemoteViewFrame& frame,
                                                                            platform::VideoPicture decoded) {
  if (VideoDecodeOrder::isPartial(frame)) {
    const auto rect = partialRect(frame);
    auto base = composer_.latest();
    auto composed = rect ? composer_.compose(decoded, *rect) : nullptr;
    if (!composed) return std::nullopt;
    return Whole{std::move(composed), std::move(base), rect,
                 std::make_shared<const platform::VideoPicture>(std::move(decoded))};
  }
  auto shared = std::make_shared<const platform::VideoPicture>(std::move(decoded));
  composer_.whole(shared, std::nullopt);
  return Whole{std::move(shared), nullptr, std::nullopt, nullptr};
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

bool RemoteVideoRenderer::present(Whole whole, const RemoteViewFrame& frame, double arrived, bool preview,
                                  std::optional<SharedWindowPresentationProbe> probe) {
  auto picture = std::move(whole.picture);
  if (!isCurrent(frame.session)) return true;
  if (!picture->isValid()) return false;
  if (probe && !(probe->deadline > uptime_())) probe.reset();
  RemoteVideoSurface::Draw draw{picture, frame, preservesIntegralPixels(), probe.has_value(),
                                [weak = weak_from_this(), session = frame.session] {
                                  auto self = weak.lock();
                                  return self != nullptr && self->isCurrent(session);
                                }};
  // A change told against the picture this surface was handed last.
  if (whole.changed && whole.base && whole.base == presented_) {
    draw.previous = presented_;
    draw.changed = whole.changed;
    draw.part = std::move(whole.part);
  }
  auto completion = [weak = weak_from_this(), picture, frame, arrived, preview, probe](
                        bool drawn, std::optional<SharedWindowGeometry> geometry) mutable {
    if (auto self = weak.lock()) self->completed(drawn, frame, preview, picture, arrived, std::move(probe), geometry);
  };
  const bool taken = surface_->present(std::move(draw), std::move(completion));
  if (taken) presented_ = picture;
  return taken;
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
    if (auto self = weak.lock())
      self->present(Whole{still, nullptr, std::nullopt, nullptr}, frame, self->uptime_(), true, std::nullopt);
  });
}

}  // namespace quandrel
