#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/platform_error.h"
#include "platform/video_encoder.h"

namespace quandrel::platform {

// The fake behind every VideoEncoder of FakePlatform: encoders of a made-up
// bitstream that a FakeVideoDecoders decoder reads back. Each access unit is
// one length-prefixed unit "FV", width and height (16-bit big-endian), the
// frame's number (32-bit), then a 4-byte sample of the picture: B, G, R, A of
// its top-left pixel, or Y, Cb, Cr, 255 of an NV12 picture. A key frame's
// parameter sets are "SPS" plus the tagged matrix (0 none, 1 BT.601, 2 BT.709,
// 3 BT.2020), "PPS" and, for HEVC, "VPS" in front. Knobs make creation (per
// codec), encoding or matrix tagging fail, or frames drop; records count what
// was made and encoded. Safe from any thread; encoders may outlive it.
class FakeVideoEncoders final : public std::enable_shared_from_this<FakeVideoEncoders> {
public:
  // An encoder for `settings`, or the error set for its codec; invalid
  // settings fail.
  Created<VideoEncoder> make(const VideoEncoderSettings& settings);

  // --- knobs ---
  void failCreation(VideoCodecKind codec, std::optional<PlatformError> error);
  void failEncoding(bool fail);
  void dropFrames(bool drop);
  void refuseColorMatrix(bool refuse);

  // --- records ---
  std::vector<VideoEncoderSettings> created() const;
  int encodeCount() const;
  int keyFrameCount() const;
  // The last picture any encoder was given, as it was given.
  std::optional<VideoPicture> lastPicture() const;

  // --- used by the encoders made ---
  struct Outcome {
    bool fail = false;
    bool drop = false;
  };
  Outcome recordEncode(const VideoPicture& picture, bool keyFrame);
  bool colorMatrixRefused() const;

private:
  mutable std::mutex mutex_;
  std::map<VideoCodecKind, PlatformError> creationFailures_;
  bool failEncoding_ = false;
  bool dropFrames_ = false;
  bool refuseColorMatrix_ = false;
  std::vector<VideoEncoderSettings> created_;
  int encodes_ = 0;
  int keyFrames_ = 0;
  std::optional<VideoPicture> lastPicture_;
};

}  // namespace quandrel::platform
