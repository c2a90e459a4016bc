#pragma once

#include <memory>

#include "engine/video/capture_encoders.h"
#include "engine/video/h264_low_latency_encoder.h"
#include "engine/video/prepared_video_encoders.h"
#include "platform/jpeg_codec.h"

namespace quandrel {

// The encoders a frame source uses in the program: low-latency encoders made
// through the platform's encoder factory, the prepared-encoder cache they
// are parked in between sessions, and the platform's JPEG codec.
//
// Threads: as CaptureEncoders (every member from any thread); the cache and
// the codec guard themselves. `cache` and `jpeg` must outlive this object and
// the encoders it hands out.
class PreparedCaptureEncoders final : public CaptureEncoders {
public:
  PreparedCaptureEncoders(PreparedVideoEncoders& cache, H264LowLatencyEncoder::EncoderFactory factory,
                          std::shared_ptr<platform::JpegCodec> jpeg)
      : cache_(cache), factory_(std::move(factory)), jpeg_(std::move(jpeg)) {}

  std::shared_ptr<CaptureEncoder> create(RemoteViewCodec codec, std::int64_t width, std::int64_t height,
                                         std::int64_t framesPerSecond, std::int64_t bitrate,
                                         CaptureEncoder::Output output, CaptureEncoder::Completed completed) override;
  std::shared_ptr<CaptureEncoder> take(const std::string& key) override;
  // Parks the encoder (its closures replaced by ones doing nothing) when it
  // is one of these; invalidates any other.
  void put(std::shared_ptr<CaptureEncoder> encoder, std::uint64_t token) override;
  void failed(const std::string& key) override { cache_.failed(key); }
  bool unavailable(const std::string& key, double now) override { return cache_.isUnavailable(key, now); }
  std::uint64_t generation() override { return cache_.generation(); }
  bool isEnabled() override { return cache_.isEnabled(); }
  void setEnabled(bool enabled, bool invalidate) override { cache_.setEnabled(enabled, invalidate); }
  // Quality 0 to 1 becomes the codec's 1 to 100.
  std::optional<Bytes> encodeJpeg(const platform::ScreenFrame& picture, double quality) override;

private:
  PreparedVideoEncoders& cache_;
  const H264LowLatencyEncoder::EncoderFactory factory_;
  const std::shared_ptr<platform::JpegCodec> jpeg_;
};

}  // namespace quandrel
