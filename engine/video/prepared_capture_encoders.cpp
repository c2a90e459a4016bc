#include "engine/video/prepared_capture_encoders.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

// One low-latency encoder as a frame source drives it. The picture's
// capture time stands for its presentation time; the encoder keeps its own
// frame duration.
class LowLatencyCaptureEncoder final : public CaptureEncoder {
public:
  explicit LowLatencyCaptureEncoder(std::shared_ptr<H264LowLatencyEncoder> inner) : inner_(std::move(inner)) {}

  RemoteViewCodec codec() const override { return inner_->codec(); }
  std::int64_t width() const override { return inner_->width(); }
  std::int64_t height() const override { return inner_->height(); }
  std::string resourceKey() const override { return inner_->resourceKey(); }
  bool encode(const platform::ScreenFrame& picture, double presentationTime, double) override {
    auto converted = videoPictureOf(picture);
    if (!converted.isValid()) return false;
    converted.captureTime = presentationTime;
    return inner_->encode(converted);
  }
  void forceKeyFrame() override { inner_->requestKeyFrame(); }
  void rebind(Output output, Completed completed) override { inner_->rebind(std::move(output), std::move(completed)); }
  void invalidate() override { inner_->invalidate(); }

  const std::shared_ptr<H264LowLatencyEncoder>& inner() const { return inner_; }

private:
  std::shared_ptr<H264LowLatencyEncoder> inner_;
};

}  // namespace

std::shared_ptr<CaptureEncoder> PreparedCaptureEncoders::create(RemoteViewCodec codec, std::int64_t width,
                                                                std::int64_t height, std::int64_t framesPerSecond,
                                                                std::int64_t bitrate, CaptureEncoder::Output output,
                                                                CaptureEncoder::Completed completed) {
  if (width < 1 || height < 1 || width > platform::VideoPicture::kMaximumSide ||
      height > platform::VideoPicture::kMaximumSide || framesPerSecond < 1 || framesPerSecond > 1000) {
    return nullptr;
  }
  auto inner = H264LowLatencyEncoder::make(static_cast<int>(width), static_cast<int>(height),
                                           static_cast<int>(framesPerSecond), bitrate, codec, std::move(output),
                                           std::move(completed), factory_);
  if (!inner) return nullptr;
  return std::make_shared<LowLatencyCaptureEncoder>(std::move(inner));
}

std::shared_ptr<CaptureEncoder> PreparedCaptureEncoders::take(const std::string& key) {
  auto inner = cache_.take(key);
  if (!inner) return nullptr;
  return std::make_shared<LowLatencyCaptureEncoder>(std::move(inner));
}

void PreparedCaptureEncoders::put(std::shared_ptr<CaptureEncoder> encoder, std::uint64_t token) {
  if (!encoder) return;
  auto* ours = dynamic_cast<LowLatencyCaptureEncoder*>(encoder.get());
  if (ours == nullptr) {
    encoder->invalidate();
    return;
  }
  ours->inner()->park();
  cache_.put(ours->inner(), token);
}

std::optional<Bytes> PreparedCaptureEncoders::encodeJpeg(const platform::ScreenFrame& picture, double quality) {
  if (!jpeg_ || !std::isfinite(quality)) return std::nullopt;
  const auto converted = videoPictureOf(picture);
  if (!converted.isValid()) return std::nullopt;
  auto encoded = jpeg_->encode(converted, static_cast<int>(std::clamp(std::lround(quality * 100), 1L, 100L)));
  if (!encoded) return std::nullopt;
  return std::move(*encoded);
}

}  // namespace quandrel
