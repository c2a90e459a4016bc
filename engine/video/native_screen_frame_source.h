#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/remote_capture_profile.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/video/capture_encoders.h"
#include "engine/video/capture_recovery.h"
#include "engine/video/latest_capture_delivery.h"
#include "engine/video/remote_frame_source.h"
#include "engine/video/video_telemetry.h"
#include "engine/wire/records/display_packet.h"
#include "platform/screen_capture.h"
#include "runtime/executor.h"
#include "runtime/logger.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"

namespace quandrel {

class IndependentWindowChildren;
class ScreenCapturePreparation;
class SharedWindowDiagnostics;

// Turns the live picture of this machine's main display, or of one window,
// into encoded frames for a remote viewer: it finds what to capture, runs
// one capture stream, encodes each accepted picture (HEVC, H.264 or JPEG,
// stepping down when a codec cannot be had, stalls or fails) and reports
// the end of the capture once.
//
// Threads: public calls from any thread; they take the lock briefly and
// queue their work on the capture queue, where every stream callback,
// timer and deferred step runs. The encoder's closures may run on any
// thread. Fields marked (L) are guarded by `mutex_`; the others live on the
// capture queue (or are set by the owner before `start`).
//
// Lifetime: made with std::make_shared. Queued work and timers hold the
// source weakly, except the queued step of `stop()`, which holds it until it
// has run. The owner stops a source before letting it go. Whenever a capture
// ends, for whatever reason, its stream is destroyed, which ends the
// platform's grab thread.
class NativeScreenFrameSource final : public RemoteFrameSource,
                                      public std::enable_shared_from_this<NativeScreenFrameSource> {
public:
  struct Services {
    // Made for `queue`: its completions and stream callbacks arrive there.
    platform::ScreenCapture& capture;
    // The capture queue.
    Executor& queue;
    Scheduler& scheduler;
    CaptureEncoders& encoders;
    // The display prepared ahead of a request, when there is a preparation.
    ScreenCapturePreparation* preparation = nullptr;
    DiagnosticRecorder* diagnostics = nullptr;
    // Latency stages of set-up and frames, marked under the options'
    // `diagnosticSession` (display times are passed on while it traces),
    // and stage timings ("encode", "screen_frame_age", "screen_future_offset").
    VideoTelemetry* telemetry = nullptr;
    // Window capture: the recorder of shared-window diagnostics. While it
    // has the options' `diagnosticPeer` armed and live, every accepted frame
    // is recorded there under `diagnosticSession` with its capture geometry,
    // an encoded size of 0 and a number this source counts up per recorded
    // frame. Outlives the source.
    SharedWindowDiagnostics* windowDiagnostics = nullptr;
    // Seconds since 1970 now (stamps diagnostics records).
    std::function<double()> wallClock;
  };

  // Options the owner sets before `start`.
  struct Options {
    std::vector<RemoteViewCodec> allowedCodecs{RemoteViewCodec::hevc, RemoteViewCodec::h264, RemoteViewCodec::jpeg};
    bool includesCursor = true;
    bool useLowLatencyPreparation = true;
    std::optional<std::int64_t> requestedFramesPerSecond;
    std::optional<Uuid> diagnosticPeer;
    std::optional<Uuid> diagnosticSession;
    // Present: capture this window (looked up among the windows this machine
    // lists; never captured unlisted).
    std::optional<std::uint32_t> windowID;
    // Window capture: leave the window's child windows (dialogs, popups,
    // menus) out of the picture.
    bool excludeChildWindows = false;
    // Display capture: the viewer takes partial frames. A small change then
    // travels as a JPEG picture of the changed part only (key-frame flag
    // false, its place in the picture as content rectangle), instead of a
    // whole frame that the encoder would have to pass through.
    bool partialFrames = false;
  };

  NativeScreenFrameSource(Services services, Options options);

  void start(RemoteViewQuality quality, Gate shouldCapture, FrameHandler onFrame, StopHandler onStopped) override;
  // `notifyCancelledStart`: whether a start after `stop()` reports through
  // `onStopped`.
  void start(RemoteViewQuality quality, Gate shouldCapture, FrameHandler onFrame, StopHandler onStopped,
             bool notifyCancelledStart);
  void stop() override;
  void requestKeyFrame() override;
  // HEVC leaves the allowed codecs; an H.264 encoder replaces the current
  // one when a picture was captured.
  void disableHEVC();
  // Every later frame is JPEG.
  void fallBackToJPEG();
  // Window capture: capture at the size of `rect` (points; only width and
  // height are used). Ignored for a display or an invalid rectangle.
  void resizeWindow(const DisplayPacket& rect);

  // Seconds after a stream start by which the first encoder must have
  // delivered a frame.
  static constexpr double kStallCheckDelay = 0.75;
  static constexpr std::size_t kMaximumFrameBytes = 8000000;
  // A change goes as a partial frame when the rectangle around it covers at
  // most one part in this many of the picture; larger ones go whole.
  static constexpr std::int64_t kPartialFrameShare = 16;
  // Partial frames are cut at even pixels, so they hold whole 2 x 2 blocks
  // of colour samples, and no wider: every pixel more costs on both sides.
  static constexpr std::int64_t kPartialFrameAlignment = 2;

private:
  struct Enumeration {
    std::optional<platform::CaptureDisplay> display;
    std::optional<platform::CaptureWindow> window;
    std::optional<platform::PlatformError> error;
    bool prepared = false;
  };
  // A picture and the stream generation that delivered it.
  struct Sample {
    platform::ScreenFrame frame;
    std::uint64_t stream = 0;
  };

  // Setting up (native_screen_frame_source.cpp).
  void enumerate(bool fresh);
  void retryStep(Enumeration result);
  void setUp(const Enumeration& result);
  std::optional<platform::CaptureStreamConfiguration> configure(const Enumeration& result);
  void startCompleted(std::uint64_t stream, bool prepared, std::optional<platform::PlatformError> error);
  void restart();
  void systemStopped(std::uint64_t stream, const platform::PlatformError& error);
  void finish(std::optional<CaptureEnd> reason);
  void mark(std::string_view stage, std::int64_t value = 0);
  void measure(std::string_view stage, double milliseconds);
  std::optional<double> displayUptimeOf(const platform::ScreenFrame& picture, double now);
  void recordCaptureFailure(const std::optional<platform::PlatformError>& error, std::uint16_t lane);
  bool finishedLocked() const { return stopped_ || cancellationRequested_; }
  // Runs `fn` on the capture queue while the source lives.
  void onQueue(std::function<void(NativeScreenFrameSource&)> fn);

  // Encoding (native_screen_frame_encoding.cpp).
  void consumeScreenFrame(const Sample& sample);
  void rememberSample(const Sample& sample);
  void encodeWith(std::shared_ptr<CaptureEncoder> encoder, const platform::ScreenFrame& picture);
  void runtimeFailure(std::shared_ptr<CaptureEncoder> failed, const platform::ScreenFrame& picture);
  void encodeJpeg(const platform::ScreenFrame& picture);
  std::shared_ptr<CaptureEncoder> makeEncoder(std::int64_t width, std::int64_t height,
                                              std::optional<RemoteViewCodec> only);
  void delivered(RemoteViewCodec codec, std::int64_t width, std::int64_t height, Bytes packet, bool keyFrame);
  void fallBackIfEncoderStalled();
  void reprocessLastSample();
  void offerAgainLater();
  std::shared_ptr<CaptureEncoder> takeEncoder();

  // Partial frames (native_screen_frame_parts.cpp).
  std::optional<platform::PixelRect> partOf(const platform::ScreenFrame& picture, std::uint64_t previousTaken) const;
  void encodePart(const std::shared_ptr<CaptureEncoder>& encoder, const platform::ScreenFrame& picture,
                  const platform::PixelRect& part);

  // Windows (native_screen_frame_window.cpp).
  void prepareChildWindows(const platform::CaptureWindow& window);
  void startChildWindows(std::uint64_t stream);
  void endChildWindows();
  void windowFrameArrived(const Sample& sample);
  void refreshChildren(bool retry);
  void refreshStep();
  std::optional<platform::ScreenFrame> compositeChildren(const platform::ScreenFrame& picture);
  bool scalesToFitWindow(double width, double height, RemoteCaptureProfile::Dimensions size) const;
  void recordWindowDiagnostic(const platform::ScreenFrame& picture, const platform::ScreenFrame& captured,
                              const std::optional<RemoteFrameContentRect>& content,
                              std::optional<RemoteViewCodec> codec, double now);
  void applyWindowDimensions();
  void windowUpdated(std::uint64_t stream, std::optional<platform::PlatformError> error,
                     platform::CaptureStreamConfiguration kept, RemoteCaptureProfile::Dimensions size);

  const Services services_;
  const Logger logger_{"video-capture"};

  std::mutex mutex_;
  // (L) The current stream and its generation; callbacks of any other
  // generation are ignored.
  std::unique_ptr<platform::ScreenCapture::Stream> stream_;
  std::uint64_t streamGeneration_ = 0;
  Gate captureGate_;                 // (L)
  FrameHandler frameHandler_;        // (L)
  StopHandler stoppedHandler_;       // (L)
  bool stopped_ = false;             // (L)
  bool cancellationRequested_ = false;  // (L) never cleared
  CaptureStartRecovery startRecovery_;  // (L)
  CaptureEnumerationRecovery enumerationRecovery_;  // (L)
  bool encoding_ = false;            // (L) one picture in flight
  std::shared_ptr<CaptureEncoder> encoder_;  // (L) absent: JPEG
  bool deliveredFrame_ = false;      // (L)
  double captureUptime_ = 0;         // (L)
  std::optional<double> displayUptime_;  // (L)
  std::optional<RemoteFrameContentRect> encodingContentRect_;  // (L)
  std::uint64_t encoderLease_ = 0;   // (L)
  bool useLowLatencyPreparation_;    // (L)
  RemoteViewQuality quality_ = RemoteViewQuality::balanced;  // (L)

  // Set before `start` or on the capture queue.
  std::vector<RemoteViewCodec> allowedCodecs_;
  const bool includesCursor_;
  const std::optional<std::int64_t> requestedFramesPerSecond_;
  const std::optional<Uuid> diagnosticPeer_;
  const std::optional<Uuid> diagnosticSession_;
  const std::optional<std::uint32_t> windowID_;
  RemoteCaptureProfile activeProfile_{RemoteViewQuality::balanced};
  std::optional<Sample> lastSample_;
  // The picture last taken for encoding (its ScreenFrame::sequence): a newer
  // picture that follows one never taken carries that one's changes too.
  std::uint64_t takenSequence_ = 0;
  // The last sample was refused and no picture was taken since; a retry of
  // it is queued or waits for its timer.
  bool refusedSample_ = false;
  bool offerScheduled_ = false;
  double windowBackingScale_ = 1.0;
  std::optional<RemoteCaptureProfile::Dimensions> windowPixelSize_;
  std::optional<platform::CaptureStreamConfiguration> windowConfiguration_;
  std::optional<std::pair<double, double>> pendingWindowSize_;
  bool updatingWindowConfiguration_ = false;
  const bool excludeChildWindows_;
  const bool partialFrames_;
  // The viewer holds a whole picture that the frames since were built on,
  // so a change may go as a partial frame. False until the first whole
  // frame and after anything that asks for a whole one (a key-frame
  // request, a change of codec).
  bool partialBase_ = false;
  std::shared_ptr<IndependentWindowChildren> independentChildren_;
  std::shared_ptr<LatestCaptureDelivery<Sample>> latestWindowFrame_;
  bool childRefreshPending_ = false;
  bool childRefreshScheduled_ = false;
  // The number of the last frame recorded for window diagnostics.
  std::uint64_t windowDiagnosticSequence_ = 0;
};

}  // namespace quandrel
