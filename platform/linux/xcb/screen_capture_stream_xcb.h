#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/callback_gate.h"
#include "platform/linux/xcb/capture_frame_pool.h"
#include "platform/linux/xcb/capture_pixels.h"
#include "platform/linux/xcb/shm_image_reader.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/screen_capture.h"
#include "runtime/serial_queue.h"

namespace quandrel::platform {

// One capture of a display (the root window's rectangle of that monitor) or
// of a window (its composite pixmap), driven by DAMAGE: a change report asks
// for a grab, grabs are paced to the frame rate, and the picture is read
// through shared memory. A window's stream ends when the window is hidden
// or closed; a child window's stream only when it is closed, and grabs
// again when the child is shown again.
//
// Threads: the stream owns one thread, the grab thread, where all capture
// state lives; DAMAGE and window events reach it from the connection's pump.
// A display's stream reads its pictures, changes and pointer through a link
// of its own that no pump reads, so the replies it waits for never wake the
// pump (nor make it spin while the grab thread reads them). Handlers run on
// the service's executor through a gate.
//
// Lifetime: the destructor closes the gate, ends the pump registration,
// releases the server-side objects on the grab thread and joins that thread.
// It must not run on the grab thread (it never does: owners hold the stream
// on their own queue). After a failure the stream stops grabbing at once and
// reports `stopped`; its thread ends with the handle.
class ScreenCaptureStreamXcb final : public ScreenCapture::Stream, private XcbConnection::Participant {
public:
  // `displayName` as xcb_connect takes it: where a display's stream opens
  // its reading link.
  ScreenCaptureStreamXcb(std::shared_ptr<XcbConnection> connection, std::string displayName, Executor& queue,
                         CaptureTarget target, CaptureDisplay display, CaptureStreamConfiguration configuration,
                         Handlers handlers);
  ~ScreenCaptureStreamXcb() override;

  void start(std::function<void(std::optional<PlatformError>)> completion) override;
  void update(CaptureStreamConfiguration configuration,
              std::function<void(std::optional<PlatformError>)> completion) override;

private:
  // Participant (pump thread).
  void event(XcbLink& link, const xcb_generic_event_t& event) override;
  void disconnected() override;

  // Grab thread.
  std::optional<PlatformError> setUp();
  void openReadingLink();
  void changed(std::optional<double> reportedAt);
  void grab();
  void deliver(ScreenFrame frame);
  std::optional<ScreenFrame> readDisplay(XcbLink& link);
  std::optional<ScreenFrame> readDisplayChanges(XcbLink& link);
  std::optional<std::vector<PixelRect>> takeDamage(XcbLink& link);
  xcb_xfixes_fetch_region_cookie_t requestDamage(XcbLink& link);
  std::optional<std::vector<PixelRect>> damageOf(XcbLink& link, xcb_xfixes_fetch_region_cookie_t request);
  std::optional<ScreenFrame> readWindow(XcbLink& link);
  static ScreenFrame frameOf(ComposedPicture picture);
  void watchCursor();
  void scheduleRefresh();
  void fail(const std::string& reason);
  void tearDown();

  const std::shared_ptr<XcbConnection> connection_;
  const std::string displayName_;
  const CallbackGate gate_;
  const CaptureTarget target_;
  const CaptureDisplay display_;
  const Handlers handlers_;

  // The picture waiting for the executor, shared with the posted delivery.
  struct Waiting {
    std::mutex mutex;
    std::optional<ScreenFrame> frame;
  };
  const std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();

  // Read on the pump thread.
  std::atomic<std::uint32_t> damage_{0};
  std::atomic<std::uint8_t> damageEvent_{0};
  std::unique_ptr<XcbConnection::Registration> registration_;

  // Grab thread only.
  CaptureStreamConfiguration configuration_;
  std::shared_ptr<XcbLink> link_;
  // Where pictures, changes and the pointer are read: the display's own
  // reading link, or `link_` (windows, or when the display refused another
  // client).
  std::shared_ptr<XcbLink> reads_;
  std::unique_ptr<ShmImageReader> reader_;
  // A display read at its own size keeps its pictures here and reads only
  // what changed; the server-side region receives the damage.
  std::unique_ptr<CaptureFramePool> pool_;
  std::uint32_t region_ = 0;
  std::uint64_t lastSequence_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool redirected_ = false;
  bool grabScheduled_ = false;
  double lastGrab_ = -1e9;
  std::optional<double> pendingReport_;
  std::int64_t cursorX_ = -1;
  std::int64_t cursorY_ = -1;

  // Last member: destroyed first, so no grab-thread work outlives the rest.
  SerialQueue grabQueue_;
};

}  // namespace quandrel::platform
