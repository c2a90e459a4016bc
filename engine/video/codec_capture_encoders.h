#pragma once

#include <memory>

#include "engine/video/capture_encoders.h"
#include "engine/video/h264_low_latency_encoder.h"
#include "engine/video/prepared_video_encoders.h"
#include "platform/jpeg_codec.h"

namespace quandrel {

// The capture source's encoders on the real codecs: H264LowLatencyEncoder
// sessions made through the platform's encoder factory, parked in a
// PreparedVideoEncoders cache, and JPEG through the platform's codec.
// Encoders this object hands out are the only ones it parks; any other
// CaptureEncoder given to `put` is invalidated. Thread-safe where the cache
// and the codec are (both are).
class CodecCaptureEncoders final : public CaptureEncoders {
public:
  // `cache` and `jpeg` must outlive this object and its encoders' parks.
  CodecCaptureEncoders(H264LowLatencyEncoder::EncoderFactory factory, PreparedVideoEncoders& cache,
                       std::shared_ptr<platform::JpegCodec> jpeg);

  std::shared_ptr<CaptureEncoder> create(RemoteViewCodec codec, std::int64_t width, std::int64_t height,
                                         std::int64_t framesPerSecond, std::int64_t bitrate,
                                         CaptureEncoder::Output output, CaptureEncoder::Completed completed) override;
  std::shared_ptr<CaptureEncoder> take(const std::string& key) override;
  void put(std::shared_ptr<CaptureEncoder> encoder, std::uint64_t token) override;
  void failed(const std::string& key) override;
  bool unavailable(const std::string& key, double now) override;
  std::uint64_t generation() override;
  bool isEnabled() override;
  void setEnabled(bool enabled, bool invalidate) override;
  // Quality 0...1 maps to the JPEG scale 1...100.
  std::optional<Bytes> encodeJpeg(const platform::ScreenFrame& picture, double quality) override;

private:
  H264LowLatencyEncoder::EncoderFactory factory_;
  PreparedVideoEncoders& cache_;
  std::shared_ptr<platform::JpegCodec> jpeg_;
};

}  // namespace quandrel
