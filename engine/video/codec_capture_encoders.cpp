#include "engine/video/codec_capture_encoders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/video/video_pixel_conversion.h"

namespace quandrel {

namespace {

// One H264LowLatencyEncoder as the capture source drives it.
class CodecCaptureEncoder final : public CaptureEncoder {
public:
  explicit CodecCaptureEncoder(std::shared_ptr<H264LowLatencyEncoder> encoder) : encoder_(std::move(encoder)) {}

  RemoteViewCodec codec() const override { return encoder_->codec(); }
  std::int64_t width() const override { return encoder_->width(); }
  std::int64_t height() const override { return encoder_->height(); }
  std::string resourceKey() const override { return encoder_->resourceKey(); }

  // Converts the captured BGRA straight into the NV12 picture the encoder
  // takes (no intermediate copy); the presentation time counts as the
  // capture time for the key-frame interval.
  bool encode(const platform::ScreenFrame& picture, double presentationTime, double) override {
    if (!picture.isValid() || picture.width > INT_MAX || picture.height > INT_MAX) return false;
    auto nv12 = VideoPixelConversion::toNv12(picture.pixels->data(), static_cast<std::size_t>(picture.stride),
                                             static_cast<int>(picture.width), static_cast<int>(picture.height),
                                             H264LowLatencyEncoder::kCaptureMatrix, false);
    if (!nv12) return false;
    nv12->captureTime = presentationTime;
    return encoder_->encode(*nv12);
  }
  void forceKeyFrame() override { encoder_->requestKeyFrame(); }
  void rebind(Output output, Completed completed) override {
    encoder_->rebind(std::move(output), std::move(completed));
  }
  void invalidate() override { encoder_->invalidate(); }

  const std::shared_ptr<H264LowLatencyEncoder>& encoder() const { return encoder_; }

private:
  std::shared_ptr<H264LowLatencyEncoder> encoder_;
};

}  // namespace

CodecCaptureEncoders::CodecCaptureEncoders(H264LowLatencyEncoder::EncoderFactory factory,
                                           PreparedVideoEncoders& cache, std::shared_ptr<platform::JpegCodec> jpeg)
    : factory_(std::move(factory)), cache_(cache), jpeg_(std::move(jpeg)) {}

std::shared_ptr<CaptureEncoder> CodecCaptureEncoders::create(RemoteViewCodec codec, std::int64_t width,
                                                             std::int64_t height, std::int64_t framesPerSecond,
                                                             std::int64_t bitrate, CaptureEncoder::Output output,
                                                             CaptureEncoder::Completed completed) {
  if (width < 1 || width > INT_MAX || height < 1 || height > INT_MAX || framesPerSecond < 1 ||
      framesPerSecond > INT_MAX) {
    return nullptr;
  }
  auto encoder = H264LowLatencyEncoder::make(static_cast<int>(width), static_cast<int>(height),
                                             static_cast<int>(framesPerSecond), bitrate, codec, std::move(output),
                                             std::move(completed), factory_);
  if (!encoder) return nullptr;
  return std::make_shared<CodecCaptureEncoder>(std::move(encoder));
}

std::shared_ptr<CaptureEncoder> CodecCaptureEncoders::take(const std::string& key) {
  auto encoder = cache_.take(key);
  if (!encoder) return nullptr;
  return std::make_shared<CodecCaptureEncoder>(std::move(encoder));
}

void CodecCaptureEncoders::put(std::shared_ptr<CaptureEncoder> encoder, std::uint64_t token) {
  if (!encoder) return;
  auto* ours = dynamic_cast<CodecCaptureEncoder*>(encoder.get());
  if (ours == nullptr) {
    encoder->invalidate();
    return;
  }
  cache_.put(ours->encoder(), token);
}

void CodecCaptureEncoders::failed(const std::string& key) { cache_.failed(key); }

bool CodecCaptureEncoders::unavailable(const std::string& key, double now) { return cache_.isUnavailable(key, now); }

std::uint64_t CodecCaptureEncoders::generation() { return cache_.generation(); }

bool CodecCaptureEncoders::isEnabled() { return cache_.isEnabled(); }

void CodecCaptureEncoders::setEnabled(bool enabled, bool invalidate) { cache_.setEnabled(enabled, invalidate); }

std::optional<Bytes> CodecCaptureEncoders::encodeJpeg(const platform::ScreenFrame& picture, double quality) {
  if (!jpeg_ || !picture.isValid() || !std::isfinite(quality) || picture.width > platform::VideoPicture::kMaximumSide ||
      picture.height > platform::VideoPicture::kMaximumSide) {
    return std::nullopt;
  }
  platform::VideoPicture bgra;
  bgra.format = platform::VideoPicture::Format::bgra;
  bgra.width = static_cast<int>(picture.width);
  bgra.height = static_cast<int>(picture.height);
  bgra.lumaStride = static_cast<std::size_t>(picture.stride);
  bgra.luma = *picture.pixels;
  const int scaled = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  auto encoded = jpeg_->encode(bgra, std::clamp(scaled, 1, 100));
  if (!encoded) return std::nullopt;
  return std::move(*encoded);
}

}  // namespace quandrel
