#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/remote_view_codec.h"
#include "platform/screen_capture.h"
#include "platform/video_picture.h"
#include "runtime/bytes.h"

namespace quandrel {

// The key of an encoder of `codec` at a size, rate and bit rate: the codec's
// raw value and the four numbers joined by ":" ("hevc:1920:1080:60:20000000").
// It names encoders in the prepared-encoder cache.
std::string encoderKey(RemoteViewCodec codec, std::int64_t width, std::int64_t height, std::int64_t framesPerSecond,
                       std::int64_t bitrate);

// A captured picture as the platform's encoders take it: a tightly packed
// BGRA copy with its capture time; an empty picture for an invalid frame.
platform::VideoPicture videoPictureOf(const platform::ScreenFrame& frame);

// A hardware-style video encoder as a capture source drives it: one picture
// in flight at a time, its packet delivered through `Output`, then
// `Completed`.
//
// Threads: `encode` from the capture queue; `Output` and `Completed` may run
// on any thread, also before `encode` returns. `forceKeyFrame` from any
// thread.
class CaptureEncoder {
public:
  // The packet ("QDH1" or "QDE1") and whether it is a key frame.
  using Output = std::function<void(Bytes packet, bool keyFrame)>;
  // The picture handed to `encode` is done with (delivered or not).
  using Completed = std::function<void()>;

  virtual ~CaptureEncoder() = default;
  virtual RemoteViewCodec codec() const = 0;
  virtual std::int64_t width() const = 0;
  virtual std::int64_t height() const = 0;
  virtual std::string resourceKey() const = 0;
  // Submits one picture with its presentation time and duration (seconds);
  // false when it could not be submitted (`Completed` has then run already
  // or never will).
  virtual bool encode(const platform::ScreenFrame& picture, double presentationTime, double duration) = 0;
  // `picture` reached the viewer otherwise (a partial frame) and will not
  // be encoded: its changes count as changes of the next picture encoded,
  // so what stayed the same still costs next to nothing then. An encoder
  // that ignores this looks at all of its next picture.
  virtual void skip(const platform::ScreenFrame& picture) { (void)picture; }
  virtual void forceKeyFrame() = 0;
  // New owner closures; the next frame is a key frame.
  virtual void rebind(Output output, Completed completed) = 0;
  // Ends the encoder: nothing more comes out of it.
  virtual void invalidate() = 0;
};

// Making encoders, the cache of encoders parked between sessions, and JPEG.
// Every member may be called from any thread.
class CaptureEncoders {
public:
  virtual ~CaptureEncoders() = default;

  // A new encoder, or null when this codec cannot be had at that size.
  virtual std::shared_ptr<CaptureEncoder> create(RemoteViewCodec codec, std::int64_t width, std::int64_t height,
                                                 std::int64_t framesPerSecond, std::int64_t bitrate,
                                                 CaptureEncoder::Output output,
                                                 CaptureEncoder::Completed completed) = 0;

  // The parked encoder of `key`, taken out of the cache; null when none.
  virtual std::shared_ptr<CaptureEncoder> take(const std::string& key) = 0;
  // Parks `encoder` when the cache is on and `token` is its current
  // generation; invalidates it otherwise.
  virtual void put(std::shared_ptr<CaptureEncoder> encoder, std::uint64_t token) = 0;
  // `key` failed at run time: it is neither made nor taken for a while.
  virtual void failed(const std::string& key) = 0;
  // Whether `key` is blocked at uptime `now`.
  virtual bool unavailable(const std::string& key, double now) = 0;
  // Moves on whenever the cache drops its encoders.
  virtual std::uint64_t generation() = 0;
  virtual bool isEnabled() = 0;
  // Switches parking on or off; `invalidate` drops every parked encoder and
  // moves the generation on.
  virtual void setEnabled(bool enabled, bool invalidate) = 0;

  // `picture` as a complete JPEG file at `quality` (0 to 1); absent when it
  // cannot be encoded.
  virtual std::optional<Bytes> encodeJpeg(const platform::ScreenFrame& picture, double quality) = 0;
};

}  // namespace quandrel
