#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/remote_view_codec.h"
#include "platform/platform_error.h"
#include "platform/video_encoder.h"
#include "platform/video_picture.h"
#include "runtime/bytes.h"

namespace quandrel {

// One low-latency encoder session for live screen viewing, H.264 or HEVC
// (in spite of its name), on the platform's VideoEncoder. Each picture is
// encoded, and its output delivered, before `encode` returns: the output is
// one "QDH1" (H.264) or "QDE1" (HEVC) packet with its key-frame flag. A key
// frame comes on the first frame, after every rebind (and so after a park),
// after a change of the pictures' colour matrix, after any failure, at
// least every 2 × frame rate frames and at least every 2 seconds of capture
// time. The encoder never changes codec, size or rate: creation gives
// exactly what was asked or nothing, and the fall-back is the owner's.
//
// Threads: `encode`, `rebind`, `park` and `invalidate` come from the current
// owner one at a time. `output` and `completed` are called on the caller's
// thread from within `encode`, never with the lock held; the lock guards
// only the two closures and the key-frame request.
class H264LowLatencyEncoder {
public:
  using Output = std::function<void(Bytes packet, bool keyFrame)>;
  using Completed = std::function<void()>;
  using EncoderFactory =
      std::function<platform::Created<platform::VideoEncoder>(const platform::VideoEncoderSettings&)>;

  static constexpr double kMaximumKeyFrameInterval = 2.0;  // seconds
  static constexpr std::size_t kMaximumPacketBytes = 8000000;
  // The matrix BGRA pictures are converted in before encoding.
  static constexpr platform::VideoColorMatrix kCaptureMatrix = platform::VideoColorMatrix::bt709;

  // An encoder of `width` × `height` pixels at `framesPerSecond` and
  // `bitRate` bits per second, or null for the jpeg codec or when the
  // platform makes no encoder for exactly these settings.
  static std::shared_ptr<H264LowLatencyEncoder> make(int width, int height, int framesPerSecond,
                                                     std::int64_t bitRate, RemoteViewCodec codec, Output output,
                                                     Completed completed, const EncoderFactory& factory);

  // "<codec>:<width>:<height>:<frame rate>:<bit rate>", e.g.
  // "hevc:1920:1080:60:12000000": encoders with equal keys are
  // interchangeable.
  static std::string resourceKeyOf(RemoteViewCodec codec, int width, int height, int framesPerSecond,
                                   std::int64_t bitRate);

  // Encodes one picture of the encoder's size: NV12 as it is (tagged with its
  // own matrix), BGRA converted to video-range NV12 in kCaptureMatrix. True when the encoder took
  // it (output delivered, or the frame dropped by rate control, or lost in
  // packaging); false after `invalidate` (nothing is called) or when encoding
  // failed (logged; `completed` is called and the next frame is a key
  // frame). `completed` is called once per accepted frame.
  bool encode(const platform::VideoPicture& picture);

  // The next frame is a key frame.
  void requestKeyFrame();
  // Replaces both closures; the next frame is a key frame.
  void rebind(Output output, Completed completed);
  // Readies the encoder for the cache: bound to closures that do nothing,
  // its next frame a key frame.
  void park();
  // Ends the session; `encode` returns false from now on.
  void invalidate();

  RemoteViewCodec codec() const { return codec_; }
  const std::string& resourceKey() const { return resourceKey_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool isValid() const { return encoder_ != nullptr; }

private:
  H264LowLatencyEncoder(RemoteViewCodec codec, int width, int height, std::string resourceKey,
                        std::unique_ptr<platform::VideoEncoder> encoder, Output output, Completed completed);

  void applyMatrix(const platform::VideoPicture& picture);
  bool takeKeyFrameRequest(const platform::VideoPicture& picture);
  // The packet of an encoded frame; nothing when it cannot be packed.
  std::optional<Bytes> pack(platform::EncodedVideoFrame frame) const;
  std::pair<Output, Completed> closures();

  const RemoteViewCodec codec_;
  const int width_;
  const int height_;
  const std::string resourceKey_;
  std::unique_ptr<platform::VideoEncoder> encoder_;
  std::optional<platform::VideoColorMatrix> encodedMatrix_;
  std::optional<double> lastKeyFrameTime_;  // capture time of the last key frame

  std::mutex mutex_;
  Output output_;
  Completed completed_;
  bool forceKeyFrame_ = true;
};

}  // namespace quandrel
