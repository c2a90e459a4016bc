#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "platform/platform_error.h"
#include "platform/video_picture.h"

namespace quandrel::platform {

// The compressed formats of the video encoder and decoder.
enum class VideoCodecKind {
  h264,
  hevc,
};

// What an encoder is made for. Creation gives exactly this or nothing: the
// backend never changes codec, size or rates by itself.
struct VideoEncoderSettings {
  VideoCodecKind codec = VideoCodecKind::h264;
  int width = 0;            // pixels, 1 to 4096, even
  int height = 0;           // pixels, 1 to 4096, even
  int framesPerSecond = 0;  // 1 to 240
  std::int64_t bitRate = 0; // average bits per second, at least 1
  // A key frame comes at least every `keyFrameInterval` frames (and on
  // request); 1 or more.
  int keyFrameInterval = 0;

  bool isValid() const {
    return width >= 1 && width <= 4096 && height >= 1 && height <= 4096 && width % 2 == 0 && height % 2 == 0 &&
           framesPerSecond >= 1 && framesPerSecond <= 240 && bitRate >= 1 && keyFrameInterval >= 1;
  }
  friend bool operator==(const VideoEncoderSettings&, const VideoEncoderSettings&) = default;
};

// One encoded frame. `accessUnit` is the frame's NAL units, each preceded by
// its length as a 4-byte big-endian number. A key frame carries the parameter
// sets a decoder needs to start, bare (no length prefix, no start code): for
// H.264 the SPS then the PPS; for HEVC the VPS, SPS and PPS. Other frames
// carry none.
struct EncodedVideoFrame {
  bool keyFrame = false;
  std::vector<std::vector<std::uint8_t>> parameterSets;
  std::vector<std::uint8_t> accessUnit;
  friend bool operator==(const EncodedVideoFrame&, const EncodedVideoFrame&) = default;
};

// A low-latency video encoder: no frame reordering and no delay, so each
// picture submitted is encoded, and its output handed back, before `encode`
// returns.
//
// Threads: one caller at a time, from any thread; every call blocks until
// done. No callbacks. An encoder may outlive the Platform that made it.
class VideoEncoder {
public:
  virtual ~VideoEncoder() = default;

  virtual const VideoEncoderSettings& settings() const = 0;

  // Encodes `picture`, which must be of the encoder's size (BGRA or NV12;
  // backends convert what they do not take directly). A key frame comes when
  // `forceKeyFrame` is set, on the first frame, and at least every
  // `keyFrameInterval` frames.
  // Result: the encoded frame; nothing when the encoder accepted the picture
  // but dropped it (rate control) and has nothing to hand back; an error
  // when it failed (wrong size, codec failure): the frame is lost and the
  // caller should ask for a key frame next.
  virtual std::expected<std::optional<EncodedVideoFrame>, PlatformError> encode(const VideoPicture& picture,
                                                                                bool forceKeyFrame) = 0;

  // Tags the stream with the Y'CbCr matrix of the pictures to come (nothing:
  // unspecified). False when the backend cannot; the tagging then stays as
  // it was. A change takes effect at the next key frame, which the caller
  // forces.
  virtual bool setColorMatrix(std::optional<VideoColorMatrix> matrix) = 0;
};

}  // namespace quandrel::platform
