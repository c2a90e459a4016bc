#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/remote_view_frame.h"
#include "engine/diagnostics/shared_window_geometry.h"
#include "engine/video/partial_frame_composer.h"
#include "engine/video/remote_frame_decoder.h"
#include "engine/video/remote_video_surface.h"
#include "engine/video/video_decode_order.h"
#include "engine/video/video_telemetry.h"
#include "platform/video_picture.h"
#include "runtime/executor.h"
#include "runtime/main_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

// Shows a remote computer's video in one view: takes every received frame,
// decodes frames one at a time on a serial decode queue, hands each picture
// to the view's surface and reports whether it reached the screen.
//
// Frames of any session but the newest submitted one are dropped at every
// step without a callback. At most one frame is decoded at a time and at most
// two compressed or partial frames wait behind it; a third is refused at
// once. Whole JPEG frames never queue behind each other: only the newest
// waits.
//
// A partial frame (VideoDecodeOrder::isPartial: a JPEG picture of the part
// of the screen its content rectangle names) is drawn over the picture
// before it into a whole picture of its own (PartialFrameComposer); the
// surface is told that only that part changed.
//
// Threads: `submit`, `reset`, `snapshot`, `showPreview` and
// `setPreservesIntegralPixels` from any thread (the owner's); decoding on
// `decodeQueue`; surface completions on the surface's thread; `onPresented`
// always on the main queue; `onFailure` on the caller of `submit` (a third
// queued frame), on the decode queue (decode order, decoding, no drawable) or
// on the main queue (the surface could not draw). Set both callbacks before
// the first `submit`. Every asynchronous step holds the renderer weakly: once
// the owner drops it, scheduled steps do nothing.
class RemoteVideoRenderer : public std::enable_shared_from_this<RemoteVideoRenderer> {
public:
  // The decode queue's label.
  static constexpr const char* kQueueLabel = "com.brightwerks.Quandrel.metal-video";
  static constexpr std::size_t maximumPending = 2;

  using Uptime = std::function<double()>;
  using PresentedCallback =
      std::function<void(const RemoteViewFrame& frame, const std::optional<SharedWindowPresentationProbe>& probe)>;
  using FailureCallback = std::function<void(const RemoteViewFrame& frame, bool codecFailure)>;

  // `surface`, `decodeQueue` and `telemetry` must outlive the renderer and
  // every step it scheduled; `uptime` reads uptime seconds. Decode times and
  // the arrival-to-display time go to `telemetry`.
  static std::shared_ptr<RemoteVideoRenderer> make(std::unique_ptr<RemoteFrameDecoder> decoder,
                                                   std::shared_ptr<RemoteVideoSurface> surface, Executor& decodeQueue,
                                                   MainQueue& mainQueue, Uptime uptime, VideoTelemetry& telemetry);

  void setOnPresented(PresentedCallback callback) { onPresented_ = std::move(callback); }
  void setOnFailure(FailureCallback callback) { onFailure_ = std::move(callback); }

  // When true, pictures snap to whole target pixels and sample nearest at
  // whole-number scales.
  bool preservesIntegralPixels() const;
  void setPreservesIntegralPixels(bool value);

  // Takes one frame (its header, encoded bytes and an optional diagnostic
  // probe). The frame's session becomes the one shown.
  void submit(const RemoteViewFrame& frame, std::vector<std::uint8_t> data,
              std::optional<SharedWindowPresentationProbe> probe = std::nullopt);
  // Forgets the current session, the queued frames and the last picture. A
  // frame being processed is dropped at its next session check.
  void reset();
  // The newest live picture the surface completed for the current session.
  std::shared_ptr<const platform::VideoPicture> snapshot() const;
  // Shows `picture` as a still under a throw-away session, so nothing queued
  // for the live session is drawn over it; the next live frame replaces it.
  // Does nothing for a picture with a side outside 1...4096. The still
  // neither becomes the snapshot nor calls a callback.
  void showPreview(platform::VideoPicture picture);

private:
  struct Entry {
    RemoteViewFrame frame;
    std::vector<std::uint8_t> data;
    double arrived = 0;
    std::optional<SharedWindowPresentationProbe> probe;
  };

  RemoteVideoRenderer(std::unique_ptr<RemoteFrameDecoder> decoder, std::shared_ptr<RemoteVideoSurface> surface,
                      Executor& decodeQueue, MainQueue& mainQueue, Uptime uptime, VideoTelemetry& telemetry);

  bool isCurrent(const Uuid& session) const;
  void schedule(Entry entry);
  void process(Entry& entry);
  void decodeAndPresent(Entry& entry);
  void finishProcessing();
  std::expected<platform::VideoPicture, FrameDecodeFailure> decode(const RemoteViewFrame& frame,
                                                                   const std::vector<std::uint8_t>& data);
  // A whole picture to show and, where known, the picture it differs from
  // only inside `changed`.
  struct Whole {
    std::shared_ptr<const platform::VideoPicture> picture;
    std::shared_ptr<const platform::VideoPicture> base;
    std::optional<platform::PictureRect> changed;
    std::shared_ptr<const platform::VideoPicture> part;
  };
  // The whole picture a decoded frame makes; nothing when a partial frame
  // cannot be placed.
  std::optional<Whole> wholePicture(const RemoteViewFrame& frame, platform::VideoPicture decoded);
  bool present(Whole whole, const RemoteViewFrame& frame, double arrived, bool preview,
               std::optional<SharedWindowPresentationProbe> probe);
  void completed(bool drawn, const RemoteViewFrame& frame, bool preview,
                 const std::shared_ptr<const platform::VideoPicture>& picture, double arrived,
                 std::optional<SharedWindowPresentationProbe> probe, std::optional<SharedWindowGeometry> geometry);
  void reportOnMainQueue(bool drawn, const RemoteViewFrame& frame, std::optional<SharedWindowPresentationProbe> probe);
  void fail(const RemoteViewFrame& frame, bool codecFailure);

  // Used only on the decode queue.
  std::unique_ptr<RemoteFrameDecoder> decoder_;
  std::optional<Uuid> decoderEpoch_;
  VideoDecodeOrder decodeOrder_;
  PartialFrameComposer composer_;
  // The picture last handed to the surface.
  std::shared_ptr<const platform::VideoPicture> presented_;

  std::shared_ptr<RemoteVideoSurface> surface_;
  Executor& decodeQueue_;
  MainQueue& mainQueue_;
  Uptime uptime_;
  VideoTelemetry& telemetry_;
  PresentedCallback onPresented_;
  FailureCallback onFailure_;

  // Guards the members below; never held while decoding, drawing or calling back.
  mutable std::mutex lock_;
  std::optional<Uuid> epoch_;
  bool integralPixels_ = false;
  bool busy_ = false;
  std::shared_ptr<const platform::VideoPicture> lastPresented_;
  std::deque<Entry> pending_;
};

}  // namespace quandrel
