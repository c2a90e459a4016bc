#include "engine/video/codec_capture_encoders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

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

  // Brings the kept NV12 picture up to the captured one and encodes it; the
  // presentation time counts as the capture time for the key-frame interval.
  bool encode(const platform::ScreenFrame& picture, double presentationTime, double) override {
    if (!picture.isValid() || picture.width > platform::VideoPicture::kMaximumSide ||
        picture.height > platform::VideoPicture::kMaximumSide) {
      return false;
    }
    if (!convert(picture)) return false;
    nv12_.captureTime = presentationTime;
    return encoder_->encode(nv12_);
  }
  void skip(const platform::ScreenFrame& picture) override {
    const bool follows = knownSequence_ != 0 && picture.sequence != 0 && picture.changedSince == knownSequence_;
    knownSequence_ = 0;
    if (!follows) return;
    pending_.insert(pending_.end(), picture.changed.begin(), picture.changed.end());
    if (pending_.size() > platform::ScreenFrame::kMaximumChangedRects) {
      platform::PixelRect around;
      for (const auto& rect : pending_) around = around.united(rect);
      pending_ = {around};
    }
    knownSequence_ = picture.sequence;
  }
  void forceKeyFrame() override { encoder_->requestKeyFrame(); }
  void rebind(Output output, Completed completed) override {
    encoder_->rebind(std::move(output), std::move(completed));
  }
  void invalidate() override { encoder_->invalidate(); }

  const std::shared_ptr<H264LowLatencyEncoder>& encoder() const { return encoder_; }

private:
  // Only the parts that changed are converted when the changes are told
  // against the picture the kept one shows (or one skipped since, whose
  // changes are pending); otherwise all of it.
  bool convert(const platform::ScreenFrame& picture) {
    const int width = static_cast<int>(picture.width);
    const int height = static_cast<int>(picture.height);
    const bool fits = nv12_.width == width && nv12_.height == height;
    const bool partial = fits && picture.changedSince != 0 && picture.changedSince == knownSequence_;
    knownSequence_ = 0;
    std::vector<platform::PixelRect> changes = std::exchange(pending_, {});
    changes.insert(changes.end(), picture.changed.begin(), picture.changed.end());
    if (!fits) nv12_ = platform::VideoPicture::nv12(width, height, H264LowLatencyEncoder::kCaptureMatrix, false);
    const auto* bgra = picture.pixels->data();
    const auto stride = static_cast<std::size_t>(picture.stride);
    // The encoder last saw the kept picture as it was before this call, so
    // what is converted here is all that changed for it too.
    nv12_.changedSincePrevious.reset();
    if (!partial) {
      if (!VideoPixelConversion::toNv12Region(bgra, stride, width, height, {0, 0, width, height}, nv12_)) return false;
    } else {
      std::vector<platform::PictureRect> converted;
      converted.reserve(changes.size());
      for (const auto& changed : changes) {
        const auto rect = changed.clipped({0, 0, picture.width, picture.height});
        if (rect.isEmpty()) continue;
        const VideoPixelConversion::Region region{static_cast<int>(rect.x), static_cast<int>(rect.y),
                                                  static_cast<int>(rect.width), static_cast<int>(rect.height)};
        if (!VideoPixelConversion::toNv12Region(bgra, stride, width, height, region, nv12_)) return false;
        converted.push_back({region.x, region.y, region.width, region.height});
      }
      nv12_.changedSincePrevious = std::move(converted);
    }
    knownSequence_ = picture.sequence;
    return true;
  }

  std::shared_ptr<H264LowLatencyEncoder> encoder_;
  // The last picture converted, kept between frames; the picture up to
  // which the changes since it are known (its own sequence, or that of the
  // last one skipped since; 0: nothing known), and the changes of the
  // pictures skipped since it.
  platform::VideoPicture nv12_;
  std::uint64_t knownSequence_ = 0;
  std::vector<platform::PixelRect> pending_;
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
